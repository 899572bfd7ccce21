#include "platform/rtl/memory_status.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace vrd::rtl {
namespace {

std::mutex gMutex;
std::optional<uint64_t> gOverride;

uint64_t FreePages() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace

std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo) {
    constexpr std::string_view key = "MemAvailable:";
    size_t at = 0;
    // The key must start a line.
    while ((at = meminfo.find(key, at)) != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n') ++at;
    if (at == std::string_view::npos) return std::nullopt;
    size_t pos = at + key.size();
    while (pos < meminfo.size() && meminfo[pos] == ' ') ++pos;
    uint64_t kib = 0;
    size_t digits = 0;
    for (; pos < meminfo.size() && meminfo[pos] >= '0' && meminfo[pos] <= '9'; ++pos, ++digits) {
        if (kib > (UINT64_MAX / 1024 - 9) / 10) return std::nullopt;
        kib = kib * 10 + static_cast<uint64_t>(meminfo[pos] - '0');
    }
    if (digits == 0 || meminfo.substr(pos, 3) != " kB") return std::nullopt;
    return kib * 1024;
}

uint64_t AvailablePhysicalMemory() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gOverride) return *gOverride;
    }
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        if (auto bytes = ParseMemAvailable(text.str())) return *bytes;
    }
    return FreePages();
}

ScopedAvailableMemory::ScopedAvailableMemory(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(gMutex);
    previous_ = gOverride;
    gOverride = bytes;
}

ScopedAvailableMemory::~ScopedAvailableMemory() {
    std::lock_guard<std::mutex> lock(gMutex);
    gOverride = previous_;
}

}  // namespace vrd::rtl
