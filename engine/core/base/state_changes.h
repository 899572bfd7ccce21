#pragma once
// Counts of the changes made to a part of a table's stored state (the
// values a disk table writes to its most-updated file: the auto-increment
// counters, the change counter, the record count).
//
// A table that read or wrote that state keeps the mark its owners gave at
// that moment; while the mark is the same, the values are the ones it read
// or wrote, and the state need not be rebuilt and compared on each read.
// That holds only if every change is counted: values whose owner can step
// them from many places are kept in a TVRDCountedValue, whose every
// assignment and step counts, so that none can be missed.
//
// Every count draws a start no other count of the process had: a mark kept
// from an owner freed since never matches one made later at the same
// address, whatever the number of changes of either.
//
// No lock of its own: the owners change their state under the database
// lock, and only the start is drawn across threads.

#include <atomic>
#include <cstdint>

namespace vrd {

class TVRDStateChanges {
public:
    struct Mark {
        uint64_t Owner = 0;
        uint64_t Changes = 0;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    TVRDStateChanges() : owner_(NextOwner()) {}
    TVRDStateChanges(const TVRDStateChanges&) = delete;
    TVRDStateChanges& operator=(const TVRDStateChanges&) = delete;

    void Note() { ++changes_; }
    Mark Get() const { return Mark{owner_, changes_}; }

private:
    // 0 is never drawn: a Mark made empty matches no owner.
    static uint64_t NextOwner() {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    uint64_t owner_;
    uint64_t changes_ = 0;
};

// A value of the stored state: each assignment and each step counts in its
// owner's TVRDStateChanges. Reads convert to the value as it is.
template <typename T>
class TVRDCountedValue {
public:
    explicit TVRDCountedValue(TVRDStateChanges& changes) : changes_(&changes) {}
    TVRDCountedValue(const TVRDCountedValue&) = delete;
    TVRDCountedValue& operator=(const TVRDCountedValue&) = delete;

    operator T() const { return value_; }  // NOLINT(google-explicit-constructor): read as the value
    TVRDCountedValue& operator=(T value) {
        value_ = value;
        changes_->Note();
        return *this;
    }
    TVRDCountedValue& operator++() {
        ++value_;
        changes_->Note();
        return *this;
    }
    TVRDCountedValue& operator--() {
        --value_;
        changes_->Note();
        return *this;
    }
    TVRDCountedValue& operator+=(T step) {
        value_ += step;
        changes_->Note();
        return *this;
    }
    TVRDCountedValue& operator-=(T step) {
        value_ -= step;
        changes_->Note();
        return *this;
    }

private:
    T value_{};
    TVRDStateChanges* changes_;
};

}  // namespace vrd
