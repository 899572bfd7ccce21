#pragma once
// The open handles of each file within this process, with their access and
// share modes, so that a new open can be refused as Windows would refuse it.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files/file.h"

namespace vrd::files {

class ShareRegistry {
public:
    // A file's identity: device and inode, or any two numbers that name it.
    using Key = std::pair<uint64_t, uint64_t>;

    // Records a handle when it may be opened next to the ones already open.
    bool Acquire(Key key, Access access, Share share);
    // Forgets one handle recorded with these modes.
    void Release(Key key, Access access, Share share);

private:
    struct Handle {
        Access access;
        Share share;
    };
    std::mutex mutex_;
    std::map<Key, std::vector<Handle>> open_;
};

}  // namespace vrd::files
