/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it again.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vrd::test {

TempDir::TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vrdtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vrd::test
