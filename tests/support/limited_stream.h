#pragma once
// A memory stream that accepts only so many bytes in all, as a full device
// would: writes past the limit come back short.

#include <algorithm>
#include <cstdint>

#include "engine/core/base/streams.h"

namespace vrd::test {

class LimitedStream : public TVRDMemoryStream {
public:
    explicit LimitedStream(int64_t limit) : limit_(limit) {}
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t n = std::min(count, limit_);
        limit_ -= n;
        return n > 0 ? TVRDMemoryStream::Write(buffer, n) : 0;
    }

private:
    int64_t limit_;
};

}  // namespace vrd::test
