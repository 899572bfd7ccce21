#pragma once
// TVRDDiskTableLink: what the record and BLOB managers of a disk table ask
// of the table they belong to. The disk table storage answers it; until that
// exists, tests answer it with a stand-in over a bare page manager.

#include <cstdint>

namespace vrd {

class TVRDDiskTableLink {
public:
    virtual ~TVRDDiskTableLink() = default;

    // The table's object id in the table list: the owner written into the
    // header of each of its record pages.
    virtual int32_t GetTableObjectId() const = 0;
    // While the database is opened for repair, pages are read whatever their
    // header says.
    virtual bool GetRepairMode() const = 0;
};

}  // namespace vrd
