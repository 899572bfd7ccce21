// Compressed BLOB values: ratio and throughput of every algorithm and mode
// through the block stream (102,400-byte blocks, as disk tables store
// them), beside plain zlib and bzip2 on the same input, so that the cost of
// the block format (headers, CRC, per-block restarts) shows.
//
// Inputs, 1 MiB each:
//  - text: memo-like Portuguese/English hotel text with numbers;
//  - photo: what a guest photo holds, entropy-coded image data: a smooth
//    synthetic image with sensor noise, deflated at level 9 (like a JPEG's
//    scan data it is nearly incompressible).
// Counters: ratio = compressed / original; bytes_per_second is of the
// uncompressed data.

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/core/blob/compressed_blob_stream.h"
#include "engine/core/blob/compression.h"

namespace {

// 1,048,576 bytes, which at 102,400 a block make ten full blocks and a last one of 24,576.
constexpr size_t kSize = 1 << 20;

// Built once, on first use, and then shared. The benchmarks fetch it before their timed loops, so
// making it costs them nothing; the fixed seed repeats the same text in every run.
const std::vector<uint8_t>& Text() {
    static const std::vector<uint8_t> data = [] {
        static const char* words[] = {"reserva ", "quarto ", "hóspede ", "check-in ", "diária ", "café ",
                                      "guest ", "room ", "night ", "folio ", "Pousada ", "São Paulo ",
                                      "confirmada ", "cancelada ", "R$ ", "cartão ", "\r\n", ". "};
        std::mt19937 rng(42);
        std::string s;
        while (s.size() < kSize) {
            // 18 is the number of entries in words and has to follow it when the list changes.
            s += words[rng() % 18];
            if (rng() % 7 == 0) s += std::to_string(rng() % 10000) + " ";
        }
        // The last piece can run past the end, so exactly kSize bytes are copied.
        return std::vector<uint8_t>(s.begin(), s.begin() + kSize);
    }();
    return data;
}

const std::vector<uint8_t>& Photo() {
    static const std::vector<uint8_t> data = [] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 6);
        std::vector<uint8_t> pixels;
        // The size is tested once a row; a row is 1024 * 3 = 3,072 bytes, so the 3,145,728 wanted
        // are reached after exactly 1,024 rows.
        for (int y = 0; pixels.size() < kSize * 3; ++y)
            for (int x = 0; x < 1024; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The waves alone stay within 38 to 218, but the noise has no bound, so the
                    // clamp below keeps the conversion to a byte defined. Adding c shifts the wave
                    // for each colour channel.
                    double v = 128 + 90 * std::sin(x / 97.0 + c) * std::cos(y / 61.0) + noise(rng);
                    pixels.push_back(uint8_t(std::clamp(v, 0.0, 255.0)));
                }
        std::vector<uint8_t> out(compressBound(uLong(pixels.size())));
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, pixels.data(), uLong(pixels.size()), 9);
        // Keeps the first 1 MiB of the deflated stream. This needs n to be at least kSize: with
        // much weaker noise the stream could end earlier, and the zero bytes after it would make
        // the input compressible.
        out.resize(kSize);
        return out;
    }();
    return data;
}

const std::vector<uint8_t>& Input(int which) { return which == 0 ? Text() : Photo(); }

vrd::TVRDBlobDescriptor Descriptor(int alg, int mode) {
    vrd::TVRDBlobDescriptor d;
    d.BlockSize = 102400;
    d.Algorithm = uint8_t(alg);
    d.Mode = uint8_t(mode);
    return d;
}

// The arguments are algorithm, mode and input, in the order AlgorithmsAndModes gives them. Each
// round makes new streams, so their setup is part of the time.
void BlobCompress(benchmark::State& state) {
    int alg = int(state.range(0)), mode = int(state.range(1));
    const auto& in = Input(int(state.range(2)));
    int64_t stored = 0;
    for (auto _ : state) {
        vrd::TVRDMemoryStream under;
        vrd::TVRDCompressedBLOBStream blob(&under, false, true, Descriptor(alg, mode));
        blob.Write(in.data(), int64_t(in.size()));
        // Read inside the loop because the stream under it ends with the round.
        stored = under.GetSize();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(stored) / double(in.size());
}

// Compresses once, outside the timed loop, then reads the same stored bytes back through a new
// stream each round.
void BlobDecompress(benchmark::State& state) {
    int alg = int(state.range(0)), mode = int(state.range(1));
    const auto& in = Input(int(state.range(2)));
    vrd::TVRDMemoryStream under;
    vrd::TVRDBlobDescriptor d;
    {
        vrd::TVRDCompressedBLOBStream blob(&under, false, true, Descriptor(alg, mode));
        blob.Write(in.data(), int64_t(in.size()));
        // Taken after the write and before the writer goes out of scope; the readers below are
        // opened with this descriptor, not with the one first asked for.
        d = blob.Descriptor;
    }
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        vrd::TVRDCompressedBLOBStream blob(&under, false, false, d);
        // Only the length is checked, not the content; a short read marks the run as failed
        // instead of reporting a speed for it.
        if (blob.Read(out.data(), int64_t(out.size())) != int64_t(out.size())) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(under.GetSize()) / double(in.size());
}

// The libraries on the whole input at once, no block format.
void PlainZlib(benchmark::State& state) {
    const auto& in = Input(int(state.range(1)));
    std::vector<uint8_t> out(compressBound(uLong(in.size())));
    uLongf n = 0;
    for (auto _ : state) {
        // compress2 takes the buffer's capacity in n and leaves the compressed size there, so n is
        // set anew each round.
        n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), int(state.range(0)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

void PlainBzip2(benchmark::State& state) {
    const auto& in = Input(int(state.range(1)));
    // Room for input that grows: 1,048,576 + 10,485 + 600 = 1,059,661 bytes.
    std::vector<char> out(in.size() + in.size() / 100 + 600);
    unsigned n = 0;
    for (auto _ : state) {
        // The cast is there because bzip2's interface takes a non-const source. The level is its
        // block size in units of 100,000 bytes, so it changes how much is sorted together; the
        // final zeros mean no messages and the default work factor.
        n = unsigned(out.size());
        BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                 unsigned(in.size()), int(state.range(0)), 0, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

// Algorithm 0 runs with mode 0 alone, the other three with modes 1 to 9: 28 pairs, on two inputs
// each, make 56 runs.
void AlgorithmsAndModes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"alg", "mode", "photo"});
    for (int alg = 0; alg <= 3; ++alg)
        for (int mode = (alg == 0 ? 0 : 1); mode <= (alg == 0 ? 0 : 9); ++mode)
            for (int photo = 0; photo <= 1; ++photo) b->Args({alg, mode, photo});
}

// The level comes first and the input second, as the plain benchmarks read them; 9 levels on 2
// inputs make 18 runs.
void LevelsAndInputs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"level", "photo"});
    for (int level = 1; level <= 9; ++level)
        for (int photo = 0; photo <= 1; ++photo) b->Args({level, photo});
}

}  // namespace

// Together the four registrations make 56 + 56 + 18 + 18 = 148 runs, at 0.3 seconds or more each:
// at least 44 seconds of measuring.
BENCHMARK(BlobCompress)->Apply(AlgorithmsAndModes)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BlobDecompress)->Apply(AlgorithmsAndModes)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(PlainZlib)->Apply(LevelsAndInputs)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(PlainBzip2)->Apply(LevelsAndInputs)->Unit(benchmark::kMillisecond)->MinTime(0.3);
