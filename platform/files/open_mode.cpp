/*
 * Splits the open-mode word into two fields that index small tables, whose order must therefore
 * follow the field values.
 */
#include "platform/files/open_mode.h"

namespace vrd::files {

std::optional<OpenRequest> FromPlatformOpenMode(uint16_t mode) {
    // Tested first, since the low bits of 0xFFFF give access 3, which is refused below.
    if (mode == fmCreate) return OpenRequest{Access::ReadWrite, Share::None, Disposition::CreateAlways};
    static constexpr Access kAccess[] = {Access::Read, Access::Write, Access::ReadWrite};
    static constexpr Share kShare[] = {Share::None, Share::None, Share::Read, Share::Write, Share::ReadWrite};
    unsigned access = mode & 0x3;
    unsigned share = (mode & 0xF0) >> 4;
    // Guards both table lookups: 0x0042 gives access 2 and share 4, the last valid entries.
    if (access > 2 || share > 4) return std::nullopt;
    return OpenRequest{kAccess[access], kShare[share], Disposition::OpenExisting};
}

}  // namespace vrd::files
