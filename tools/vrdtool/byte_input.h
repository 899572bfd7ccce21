#pragma once
// Inputs of the byte subcommands: standard input or a named file, read in
// chunks, and refused beyond a size limit before it is all in memory.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vrdtool {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file at path opened for reading bytes (vrd::rtl::EOSError when it
// cannot be opened).
FileHandle OpenForReading(const std::string& path);

// Calls each with every chunk of stream up to its end; what names the input
// in an error (e.g. "standard input").
void ForEachChunk(std::FILE* stream, const std::string& what, const std::function<void(std::string_view)>& each);

// The bytes of stream up to its end; more than limit bytes raise a
// vrd::rtl::Exception.
std::string ReadAllBytes(std::FILE* stream, const std::string& what, size_t limit);

// Writes bytes to standard output as they are.
void WriteBytes(std::string_view bytes);

}  // namespace vrdtool
