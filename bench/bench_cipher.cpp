// Page cipher throughput: MB/s of enciphering (and deciphering) an 8,072-byte
// page data area with each page cipher id through the page dispatch, beside
// nettle's plain AES-128 in CBC mode on the same buffer (the practical limit
// for cipher 0, whose chaining costs the same as CBC). FreshCipherPerPage
// shows what keying every page from the password would cost.

#include <benchmark/benchmark.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <cstdint>
#include <vector>

#include "engine/storage/cipher/page_cipher.h"

namespace {

constexpr int32_t kDataArea = 8072;
const char kPassword[] = "Quarvel hotel password";

std::vector<uint8_t> Page() {
    std::vector<uint8_t> page(kDataArea);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 31 + 7);
    return page;
}

template <bool (*Process)(uint8_t, void*, int32_t, std::string_view)>
void PageThroughDispatch(benchmark::State& state) {
    auto id = uint8_t(state.range(0));
    auto page = Page();
    for (auto _ : state) {
        Process(id, page.data(), kDataArea, kPassword);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataArea);
    state.SetLabel(std::string(vrd::kPageCipherNames[id]));
}
BENCHMARK(PageThroughDispatch<vrd::EncryptPageData>)->Name("EncryptPage")->DenseRange(0, 7);
BENCHMARK(PageThroughDispatch<vrd::DecryptPageData>)->Name("DecryptPage")->DenseRange(0, 7);

// nettle AES-128 CBC over the page's 504 whole blocks (CBC takes no tail).
void NettleAes128Cbc(benchmark::State& state) {
    auto page = Page();
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, key);
    const size_t length = kDataArea / 16 * 16;
    for (auto _ : state) {
        uint8_t iv[16] = {};
        cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(&aes128_encrypt), 16, iv, length, page.data(),
                    page.data());
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(NettleAes128Cbc);

// A cipher made, keyed and freed for every page (the path without the cache).
void FreshCipherPerPage(benchmark::State& state) {
    auto id = uint8_t(state.range(0));
    auto page = Page();
    for (auto _ : state) {
        auto cipher = vrd::MakePageCipher(id, kPassword);
        cipher->EncryptBuffer(page.data(), page.data(), kDataArea);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataArea);
    state.SetLabel(std::string(vrd::kPageCipherNames[id]));
}
BENCHMARK(FreshCipherPerPage)->Arg(0)->Arg(4)->Arg(6);

}  // namespace
