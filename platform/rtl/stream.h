#pragma once
// The platform's stream class: the contract every engine stream and the
// dataset layer's BLOB streams keep. Read and Write return the number of
// bytes moved (never raising for a short transfer); Seek takes an origin
// 0 (from the start), 1 (from the current position) or 2 (from the end) and
// returns the new position; SetSize changes the size. Positions, sizes and
// counts are 64-bit.

#include <cstdint>

namespace vrd::rtl {

constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream {
public:
    virtual ~TStream() = default;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual void SetSize(int64_t newSize) = 0;

    int64_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
    // The size, found by seeking to the end and back.
    virtual int64_t GetSize() {
        int64_t position = Seek(0, soFromCurrent);
        int64_t size = Seek(0, soFromEnd);
        Seek(position, soFromBeginning);
        return size;
    }

protected:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
};

}  // namespace vrd::rtl
