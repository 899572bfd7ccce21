#pragma once
// The platform's open-mode word, as the engine's file stream receives it,
// mapped onto the file seam.
//
// The word's low two bits choose the access, bits 4 to 7 the sharing, and
// the whole word 0xFFFF means "create":
//
//   word    platform name      seam
//   0x0000  fmOpenRead         Access::Read
//   0x0001  fmOpenWrite        Access::Write
//   0x0002  fmOpenReadWrite    Access::ReadWrite
//   0x0003  (none)             refused (EINVAL)
//   0x0000  fmShareCompat      Share::None
//   0x0010  fmShareExclusive   Share::None
//   0x0020  fmShareDenyWrite   Share::Read
//   0x0030  fmShareDenyRead    Share::Write
//   0x0040  fmShareDenyNone    Share::ReadWrite
//   0x0050 and above           refused (EINVAL)
//   0xFFFF  fmCreate           Access::ReadWrite, Share::None, CreateAlways
//
// Every other word opens an existing file (Disposition::OpenExisting); bits
// 2, 3 and 8 to 15 are ignored, as the platform ignores them.

#include <cstdint>
#include <optional>

#include "platform/files/file.h"

namespace vrd::files {

constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

struct OpenRequest {
    Access access;
    Share share;
    Disposition disposition;
};

// The seam's request for an open-mode word; nothing for a word the platform
// refuses.
std::optional<OpenRequest> FromPlatformOpenMode(uint16_t mode);

}  // namespace vrd::files
