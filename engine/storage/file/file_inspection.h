#pragma once
// A database file seen from outside, read-only: its header and blocks as
// stored, and the header of every page with its map bit and, for an
// enciphered page, whether its CRC holds. Nothing here goes through the
// page cache or a session: what is shown is what is on disk.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/cipher/page_cipher.h"
#include "engine/storage/file/disk_page_manager.h"

namespace vrd {

struct TVRDFileInfo {
    int64_t HeaderOffset = 0;
    TVRDDatabaseHeader Header;
    int16_t CipherBlockSize = 0;
    uint8_t CipherId = 0;
    uint32_t CheckCrc = 0;
    int16_t LockBlockSize = 0;
    int32_t NextObjectId = 0;
    // The commit state is not 2, or the format is the old one.
    bool NeedsRepair = false;
    // A password was given and the file accepted it.
    bool PasswordChecked = false;
};

// Finds the header and reads it under the database lock. The password, when
// given, is checked (30445 when wrong); without one an encrypted file is
// read all the same. A file without a header gives 10470.
TVRDFileInfo ReadFileInfo(const std::string& fileName, const TVRDPassword& password);

enum class TVRDPageCrc {
    Plain,      // not enciphered: an unencrypted file, a map page, a direct
                // file's page (types 5 and 7), or no page signature
    Ok,         // enciphered, and the CRC holds with the password
    Bad,        // enciphered, and it does not
    Unchecked,  // enciphered, and no password was given
};

struct TVRDPageInfo {
    int32_t PageNo = 0;
    bool Used = false;     // the page's PFS bit
    bool Present = false;  // the page's header lies within the file
    uint16_t Type = 0;
    int32_t Version = 0;
    int32_t NextPage = 0;
    int32_t Owner = 0;
    uint8_t CipherId = 0;
    TVRDPageCrc Crc = TVRDPageCrc::Plain;
};

// Every page from 0 to the header's total page count - 1, in order, read
// raw without any lock. A wrong password gives 30445 before any page.
void ReadPageInfos(const std::string& fileName, const TVRDPassword& password,
                   const std::function<void(const TVRDPageInfo&)>& visit);

}  // namespace vrd
