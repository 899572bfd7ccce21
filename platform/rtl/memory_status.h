#pragma once
// Available physical memory, which sizes the engine's page caches and the
// temporary engine's memory budget. On Linux it is the kernel's estimate of
// memory available without swapping ("MemAvailable" in /proc/meminfo),
// capped by the memory limit of the process's control group: inside a
// container MemAvailable reports the host's memory, and a budget sized from
// it could pass the container's limit and get the process killed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrd::rtl {

// Bytes of physical memory available now (a reading at most a quarter of a
// second old), or the value a ScopedAvailableMemory sets. Falls back to the
// free pages the system reports when /proc/meminfo has no estimate.
uint64_t AvailablePhysicalMemory();

// The "MemAvailable:" line of a /proc/meminfo text, in bytes; nothing when
// the line is missing or malformed.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo);

// The limit a control group's "memory.max" (version 2) or
// "memory.limit_in_bytes" (version 1) file holds, in bytes; nothing for
// "max" (no limit) or text that is not one decimal number.
std::optional<uint64_t> ParseCgroupMemoryLimit(std::string_view text);

// available, or the group's limit when there is one and it is smaller.
uint64_t CapByCgroupLimit(uint64_t available, std::optional<uint64_t> limit);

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
