#include "platform/rtl/memory_status.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vrd::rtl {
namespace {

std::mutex gMutex;
std::optional<uint64_t> gOverride;

// The engine asks for the available memory several times per statement (each
// table it opens sizes its caches from it), and one reading opens several
// /proc and control-group files: far more than the statement's own work. A
// reading stays good for a short while, which is as fresh as any budget
// sized from it needs to be.
constexpr auto kReadingLifetime = std::chrono::milliseconds(250);
std::optional<uint64_t> gLastReading;
std::chrono::steady_clock::time_point gLastReadingAt;

uint64_t FreePages() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The smallest limit of the group and of every group above it (each one
// applies), for one hierarchy: its mount point, its path from
// /proc/self/cgroup and the name of its limit file.
std::optional<uint64_t> HierarchyLimit(const std::string& mount, std::string path, const char* limitFile) {
    std::optional<uint64_t> smallest;
    for (;;) {
        if (auto text = ReadSmallFile(mount + path + (path.ends_with('/') ? "" : "/") + limitFile)) {
            if (auto limit = ParseCgroupMemoryLimit(*text)) smallest = std::min(smallest.value_or(*limit), *limit);
        }
        if (path.empty() || path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    }
    return smallest;
}

// The memory limit of the process's control groups, version 2 or 1.
std::optional<uint64_t> CgroupMemoryLimit() {
    const auto groups = ReadSmallFile("/proc/self/cgroup");
    if (!groups) return std::nullopt;
    std::optional<uint64_t> smallest;
    std::istringstream lines(*groups);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::optional<uint64_t> limit;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            limit = HierarchyLimit("/sys/fs/cgroup", path, "memory.max");
        } else {
            std::istringstream names(controllers);
            std::string name;
            while (std::getline(names, name, ',')) {
                if (name == "memory") limit = HierarchyLimit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
            }
        }
        if (limit) smallest = std::min(smallest.value_or(*limit), *limit);
    }
    return smallest;
}

}  // namespace

std::optional<uint64_t> ParseCgroupMemoryLimit(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t CapByCgroupLimit(uint64_t available, std::optional<uint64_t> limit) {
    return limit && *limit < available ? *limit : available;
}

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
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gOverride) return *gOverride;
        if (gLastReading && now - gLastReadingAt < kReadingLifetime) return *gLastReading;
    }
    uint64_t available = FreePages();
    if (auto text = ReadSmallFile("/proc/meminfo")) {
        if (auto bytes = ParseMemAvailable(*text)) available = *bytes;
    }
    available = CapByCgroupLimit(available, CgroupMemoryLimit());
    std::lock_guard<std::mutex> lock(gMutex);
    gLastReading = available;
    gLastReadingAt = now;
    return available;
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
