#pragma once
// An engine memory block for one operation, freed on every exit.

#include <cstdint>

#include "engine/core/base/memory_manager.h"

namespace vrd {

class TVRDScratchBuffer {
public:
    explicit TVRDScratchBuffer(int64_t size) : p_(static_cast<uint8_t*>(MemoryManager().AllocMem(size))) {}
    ~TVRDScratchBuffer() { MemoryManager().FreeAndNillMem(p_); }
    TVRDScratchBuffer(const TVRDScratchBuffer&) = delete;
    TVRDScratchBuffer& operator=(const TVRDScratchBuffer&) = delete;
    uint8_t* Get() const { return p_; }

private:
    uint8_t* p_;
};

}  // namespace vrd
