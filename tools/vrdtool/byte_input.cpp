/*
 * Reads whole byte streams in chunks and writes bytes out. ReadAllBytes builds on ForEachChunk,
 * and read failures surface as exceptions.
 */
#include "tools/vrdtool/byte_input.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/errors.h"

namespace vrdtool {

FileHandle OpenForReading(const std::string& path) {
    FileHandle f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw vrd::rtl::EOSError(errno, "cannot open \"" + path + "\": " + std::strerror(errno));
    return f;
}

// The view passed to each is valid only during that call, because the next read reuses the buffer.
void ForEachChunk(std::FILE* stream, const std::string& what, const std::function<void(std::string_view)>& each) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0) each(std::string_view(chunk, n));
    // fread returns 0 both at the end and on failure, so only ferror tells them apart.
    if (std::ferror(stream)) throw vrd::rtl::EOSError(errno, "cannot read " + what + ": " + std::strerror(errno));
}

std::string ReadAllBytes(std::FILE* stream, const std::string& what, size_t limit) {
    std::string out;
    ForEachChunk(stream, what, [&](std::string_view chunk) {
        // Checked before appending, so out never exceeds limit; exactly limit bytes are accepted.
        if (out.size() + chunk.size() > limit)
            throw vrd::rtl::Exception(what + " is larger than " + std::to_string(limit) + " bytes");
        out.append(chunk);
    });
    return out;
}

void WriteBytes(std::string_view bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vrdtool
