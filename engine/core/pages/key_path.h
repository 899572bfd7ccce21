#pragma once
// TVRDKeyPath: one entry of a B-tree named as the way down from the root.
//
// Each level holds the page number, the slot taken in that page and the
// page's entry count when the path was taken; the last level is the leaf and
// its slot is the entry. A path holds at most kMaxLevels levels: deeper trees
// are refused where they would be built (see the key size check of the
// B-tree page), and a push past the last level raises instead of writing
// beyond the path.
//
// As a number (record bitmaps that follow an index use it as the bit
// position): with R = entries per page + 1, the sum over the levels of
// (slot + 1) * R^(n - 1 - l), root most significant. Numbers are 64-bit and
// never wrap: a path whose number does not fit raises.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrd {

class TVRDKeyPath {
public:
    static constexpr int32_t kMaxLevels = 32;

    struct Level {
        int32_t PageNo = 0;
        int32_t Slot = 0;
        int32_t Count = 0;
    };

    void Clear() {
        levelCount_ = 0;
        currentLevel_ = 0;
    }
    void Assign(const TVRDKeyPath& other) { *this = other; }
    // Writes the current level and advances both counters.
    void Push(int32_t pageNo, int32_t slot, int32_t count);
    // Steps both counters back.
    void Pop();
    // Move the current level only.
    void GoUp() { --currentLevel_; }
    void GoDown() { ++currentLevel_; }
    int32_t CurrentPage() const;
    bool ContainsPage(int32_t pageNo) const;

    int32_t GetLevelCount() const { return levelCount_; }
    int32_t GetCurrentLevel() const { return currentLevel_; }
    const Level& GetLevel(int32_t level) const { return levels_[static_cast<size_t>(level)]; }
    Level& GetLevel(int32_t level) { return levels_[static_cast<size_t>(level)]; }
    // The level the current level names (after GoUp: a parent of the page
    // being worked on).
    Level& Current() { return levels_[static_cast<size_t>(currentLevel_)]; }
    const Level& Leaf() const { return levels_[static_cast<size_t>(levelCount_ - 1)]; }

    // A number in [0, 1) that grows with the entry's position in key order.
    double GetPositionFraction() const;
    // radix = entries per page + 1 (at least 2).
    int64_t EncodeNumber(int32_t radix) const;
    void DecodeNumber(int64_t number, int32_t radix);

private:
    std::array<Level, kMaxLevels> levels_{};
    int32_t levelCount_ = 0;
    int32_t currentLevel_ = 0;
};

}  // namespace vrd
