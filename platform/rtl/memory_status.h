#pragma once
// Available physical memory, which sizes the engine's page caches and the
// temporary engine's memory budget. On Linux it is the kernel's estimate of
// memory available without swapping ("MemAvailable" in /proc/meminfo).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrd::rtl {

// Bytes of physical memory available now (or the value a ScopedAvailableMemory
// sets). Falls back to the free pages the system reports when /proc/meminfo
// has no estimate.
uint64_t AvailablePhysicalMemory();

// The "MemAvailable:" line of a /proc/meminfo text, in bytes; nothing when
// the line is missing or malformed.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo);

// Makes AvailablePhysicalMemory report a fixed amount for the whole process
// until it goes out of scope (tests).
class ScopedAvailableMemory {
public:
    explicit ScopedAvailableMemory(uint64_t bytes);
    ~ScopedAvailableMemory();
    ScopedAvailableMemory(const ScopedAvailableMemory&) = delete;
    ScopedAvailableMemory& operator=(const ScopedAvailableMemory&) = delete;

private:
    std::optional<uint64_t> previous_;
};

}  // namespace vrd::rtl
