// The value code every comparison and conversion of the engine goes
// through: CompareValues on texts (the B-tree key order of text columns) and
// ConvertValue from text to numbers (parameters, literals, CAST).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/base/memory_manager.h"
#include "engine/core/values/value_convert.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/codepage.h"

namespace {

using vrd::BaseType;

// Guest names as a front office stores them: shared prefixes, accents, case.
const std::vector<std::string>& Names() {
    // Built once, on the first call: 8 first names by 8 last names give 64 texts, the last name
    // changing fastest. The escapes are single bytes of an ANSI code page, not UTF-8.
    static const std::vector<std::string> names = [] {
        const char* first[] = {"Jo\xE3o", "Jos\xE9", "Maria", "Ana", "Ant\xF4nio", "Concei\xE7\xE3o", "Luiz", "M\xE1rcia"};
        // The literal is split after \xE7 because a hex escape takes every hex digit that follows,
        // and the a of "alves" is one.
        const char* last[] = {"Silva", "Santos", "Oliveira", "Souza", "Ara\xFAjo", "Pereira", "Gon\xE7" "alves",
                              "SILVA"};
        std::vector<std::string> out;
        for (const char* f : first)
            for (const char* l : last) out.push_back(std::string(f) + " da " + l);
        return out;
    }();
    return names;
}

void BM_CompareValuesAnsiText(benchmark::State& state) {
    const bool caseInsensitive = state.range(0) != 0;
    const auto& names = Names();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& a = names[i % names.size()];
        // With 64 names the two positions are i and 7i + 3 modulo 64. Their difference, 6i + 3, is
        // odd and so never a multiple of 64: a name is not compared with itself. i = 0 takes
        // entries 0 and 3, i = 1 entries 1 and 10.
        const std::string& b = names[(i * 7 + 3) % names.size()];
        benchmark::DoNotOptimize(vrd::CompareValues(a.c_str(), b.c_str(), BaseType::String, BaseType::String, false,
                                                    false, -1, caseInsensitive));
        ++i;
    }
}
BENCHMARK(BM_CompareValuesAnsiText)->Arg(0)->Arg(1);

void BM_CompareValuesWideText(benchmark::State& state) {
    std::vector<std::u16string> names;
    // Widened before the timed loop and in the same order, so the pairs match those of the ANSI
    // benchmark.
    for (const auto& n : Names()) names.push_back(vrd::rtl::AnsiToWide(n));
    size_t i = 0;
    for (auto _ : state) {
        const std::u16string& a = names[i % names.size()];
        const std::u16string& b = names[(i * 7 + 3) % names.size()];
        benchmark::DoNotOptimize(vrd::CompareValues(a.c_str(), b.c_str(), BaseType::WideString, BaseType::WideString,
                                                    false, false, -1, state.range(0) != 0));
        ++i;
    }
}
BENCHMARK(BM_CompareValuesWideText)->Arg(0)->Arg(1);

// Equal texts: every level of the collation is looked at.
void BM_CompareValuesEqualText(benchmark::State& state) {
    const std::string a(static_cast<size_t>(state.range(0)), 'a');
    // A copy with a buffer of its own: the texts are equal but the pointers are not.
    const std::string b = a;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vrd::CompareValues(a.c_str(), b.c_str(), BaseType::String, BaseType::String, false, false, -1, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_CompareValuesEqualText)->Arg(16)->Arg(256);

// The baseline: two integers.
void BM_CompareValuesIntegers(benchmark::State& state) {
    int32_t a = 5, b = 7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vrd::CompareValues(&a, &b, BaseType::Integer, BaseType::Integer, false, false, -1, false));
        // Makes the compiler assume a and b may have changed, so it can't reuse one comparison for
        // all the iterations.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompareValuesIntegers);

// A text against a DATE: the text is read as a date on every comparison.
void BM_CompareValuesTextWithDate(benchmark::State& state) {
    const char* text = "2005-01-31";
    const int32_t day = 731977;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vrd::CompareValues(text, &day, BaseType::String, BaseType::Date, false, false, -1, false));
}
BENCHMARK(BM_CompareValuesTextWithDate);

// Each result goes back to the engine's memory manager inside the loop, so the figure covers
// conversion and release together and memory does not grow with the iterations. size is an output
// that goes unread.
void ConvertText(benchmark::State& state, const char* text, BaseType to) {
    for (auto _ : state) {
        int32_t size;
        void* p = vrd::ConvertValue(text, -1, BaseType::String, size, to);
        vrd::MemoryManager().FreeAndNillMem(p);
    }
}

void BM_ConvertTextToInteger(benchmark::State& state) { ConvertText(state, "123456789", BaseType::Integer); }
BENCHMARK(BM_ConvertTextToInteger);

// The lowest 64-bit integer: its digits without the sign are one above the largest positive value,
// so they don't fit the signed type before the sign is applied.
void BM_ConvertTextToLargeInt(benchmark::State& state) { ConvertText(state, "-9223372036854775808", BaseType::LargeInt); }
BENCHMARK(BM_ConvertTextToLargeInt);

void BM_ConvertTextToFloat(benchmark::State& state) { ConvertText(state, "12345.678901", BaseType::Float); }
BENCHMARK(BM_ConvertTextToFloat);

// 21 significant digits, more than a double can keep.
void BM_ConvertTextToExtended(benchmark::State& state) { ConvertText(state, "3.14159265358979323846", BaseType::Extended); }
BENCHMARK(BM_ConvertTextToExtended);

void BM_ConvertTextToCurrency(benchmark::State& state) { ConvertText(state, "1234,56", BaseType::Currency); }
BENCHMARK(BM_ConvertTextToCurrency);

// And back: numbers to text.
void BM_ConvertFloatToText(benchmark::State& state) {
    // The same number as in the text to Float case, so the two directions can be set side by side.
    const double v = 12345.678901;
    for (auto _ : state) {
        int32_t size;
        void* p = vrd::ConvertValue(&v, -1, BaseType::Float, size, BaseType::String);
        vrd::MemoryManager().FreeAndNillMem(p);
    }
}
BENCHMARK(BM_ConvertFloatToText);

}  // namespace
