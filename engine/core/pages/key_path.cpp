/*
 * Records the way from a B-tree's root to one entry and turns it into a fraction or a 64-bit
 * number. Push and Pop move two counters together: levelCount_ bounds the walks over the path,
 * while currentLevel_ picks the level to write or read. Numbers carry only the slots.
 */
#include "engine/core/pages/key_path.h"

#include "engine/core/base/exception.h"

namespace vrd {
namespace {

[[noreturn]] void RaiseTooDeep() {
    throw EVRDException(kErrKeyPathTooDeep, {TVRDKeyPath::kMaxLevels});
}

[[noreturn]] void RaiseBadNumber(int64_t number) {
    throw EVRDException(kErrKeyPathNumberInvalid, {number});
}

}  // namespace

// Both counters are checked because GoUp and GoDown move currentLevel_ alone, so either can reach
// its limit first.
void TVRDKeyPath::Push(int32_t pageNo, int32_t slot, int32_t count) {
    if (currentLevel_ < 0 || currentLevel_ >= kMaxLevels || levelCount_ >= kMaxLevels) RaiseTooDeep();
    levels_[static_cast<size_t>(currentLevel_)] = Level{pageNo, slot, count};
    ++currentLevel_;
    ++levelCount_;
}

void TVRDKeyPath::Pop() {
    if (levelCount_ > 0) --levelCount_;
    if (currentLevel_ > 0) --currentLevel_;
}

int32_t TVRDKeyPath::CurrentPage() const {
    if (currentLevel_ < 0 || currentLevel_ >= kMaxLevels) return -1;
    return levels_[static_cast<size_t>(currentLevel_)].PageNo;
}

bool TVRDKeyPath::ContainsPage(int32_t pageNo) const {
    for (int32_t l = 0; l < levelCount_; ++l) {
        if (levels_[static_cast<size_t>(l)].PageNo == pageNo) return true;
    }
    return false;
}

double TVRDKeyPath::GetPositionFraction() const {
    // slot(0)/count(0) + slot(1)/(count(0) * count(1)) + ...; long double
    // keeps the scale from overflowing where a 64-bit product would.
    long double scale = 1;
    long double sum = 0;
    for (int32_t l = 0; l < levelCount_; ++l) {
        const Level& level = levels_[static_cast<size_t>(l)];
        if (level.Count <= 0) break;
        scale *= level.Count;
        // Slot 1 of 4, then slot 2 of 5, gives 1/4 + 2/20 = 0.35.
        sum += level.Slot / scale;
    }
    return static_cast<double>(sum);
}

int64_t TVRDKeyPath::EncodeNumber(int32_t radix) const {
    int64_t number = 0;
    for (int32_t l = 0; l < levelCount_; ++l) {
        // The added 1 makes depth show: with radix 10, slot 0 alone gives 1, slots 0 and 0 give
        // 11.
        const int64_t digit = int64_t{levels_[static_cast<size_t>(l)].Slot} + 1;
        if (__builtin_mul_overflow(number, int64_t{radix}, &number) ||
            __builtin_add_overflow(number, digit, &number)) {
            throw EVRDException(kErrKeyPathNumberOverflow, {levelCount_, radix});
        }
    }
    return number;
}

void TVRDKeyPath::DecodeNumber(int64_t number, int32_t radix) {
    if (number < 0 || radix < 2) RaiseBadNumber(number);
    std::array<int32_t, kMaxLevels> digits{};
    int32_t n = 0;
    while (number > 0) {
        if (n == kMaxLevels) RaiseTooDeep();
        digits[static_cast<size_t>(n++)] = static_cast<int32_t>(number % radix);
        number /= radix;
    }
    Clear();
    // Digits came out lowest first, so they are pushed in reverse: 23 with radix 10 gives slots 1
    // and 2. The number holds no page or count, hence -1 and 0.
    for (int32_t i = n - 1; i >= 0; --i) Push(-1, digits[static_cast<size_t>(i)] - 1, 0);
}

}  // namespace vrd
