// A second process for the lock and share-mode tests: it opens a file through
// the file seam and takes or probes byte-range locks as told, one request per
// line on standard input, one reply per line on standard output:
//
//   open PATH ACCESS SHARE [create]   ACCESS r|w|rw, SHARE none|r|w|rw  -> ok | error ERRNO
//   lock OFFSET COUNT                                                   -> ok | error ERRNO
//   unlock OFFSET COUNT                                                 -> ok | error ERRNO
//   probe OFFSET COUNT                                                  -> locked | free | error ERRNO
//   close                                                               -> ok | error ERRNO
//
// It ends at the end of its input.

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/files/posix_file_system.h"

using namespace vrd::files;

namespace {

Access ParseAccess(const std::string& s) {
    return s == "r" ? Access::Read : s == "w" ? Access::Write : Access::ReadWrite;
}

Share ParseShare(const std::string& s) {
    return s == "none" ? Share::None : s == "r" ? Share::Read : s == "w" ? Share::Write : Share::ReadWrite;
}

std::string Error(int code) { return "error " + std::to_string(code); }

}  // namespace

int main() {
    std::unique_ptr<File> file;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string reply;
        if (cmd == "open") {
            std::string path, access, share, create;
            in >> path >> access >> share >> create;
            OsError error;
            file = PosixFileSystem::Instance().Open(
                path, ParseAccess(access), ParseShare(share),
                create == "create" ? Disposition::CreateAlways : Disposition::OpenExisting, &error);
            reply = file ? "ok" : Error(error.code);
        } else if (!file) {
            reply = Error(9);  // EBADF
        } else if (cmd == "close") {
            reply = file->Close() ? "ok" : Error(file->LastError().code);
            file.reset();
        } else {
            int64_t offset = 0, count = 0;
            in >> offset >> count;
            if (cmd == "lock") {
                reply = file->TryLockRange(offset, count) ? "ok" : Error(file->LastError().code);
            } else if (cmd == "unlock") {
                reply = file->UnlockRange(offset, count) ? "ok" : Error(file->LastError().code);
            } else if (cmd == "probe") {
                bool locked = false;
                reply = !file->ProbeRange(offset, count, &locked) ? Error(file->LastError().code)
                        : locked                                  ? "locked"
                                                                  : "free";
            } else {
                reply = "unknown";
            }
        }
        std::cout << reply << std::endl;
    }
    return 0;
}
