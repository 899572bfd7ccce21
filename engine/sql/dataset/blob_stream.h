#pragma once
// TVRDBLOBStream: a BLOB, memo or wide-memo field of the engine dataset's
// active record as a stream, the one the dataset's CreateBlobStream gives
// (fields, the SQL processor and the application read and write BLOBs
// through it).
//
// It stands on the stream the dataset's OpenBlob got from the cursor, which
// keeps the engine-side stream in its list of open BLOB streams. Writes of
// more than 0 bytes and size changes count as changes of the field (a
// stream opened for writing starts empty and changed: it replaces the
// value); a write of 0 bytes does not. When none could be opened (a shared table stayed locked, or the
// record browsed is gone) the stream reads as empty and ignores writes.
//
// Freeing it closes the field's BLOB through the dataset, which hands the
// written data to the record's BLOB cache (the record's post stores it) or,
// unchanged, drops the cached copy of a disk table. A changed BLOB then
// tells the dataset that the field changed; a failure of that notice, or of
// the close, goes to the application's handler (a destructor raises
// nothing). A stream the cursor closed first (a post, a cancel, the table's
// close) is left with nothing to do.

#include <cstdint>
#include <memory>

#include "engine/core/base/streams.h"
#include "platform/data/dataset_types.h"

namespace vrd {

namespace data {
class TField;
}

class TVRDDataSet;

class TVRDBLOBStream : public TVRDStream {
public:
    // A writing mode on a read-only dataset: 10106 "Dataset is in read only
    // mode". field belongs to a TVRDDataSet.
    TVRDBLOBStream(data::TField& field, data::TBlobStreamMode mode);
    ~TVRDBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override;
    // Cuts the stream at its position.
    void Truncate() { SetSize(GetPosition()); }

    // Whether the cursor opened a BLOB for the stream.
    bool HasEngineStream() const { return engineStream_ != nullptr; }

private:
    void Close();

    std::unique_ptr<TVRDStream> engineStream_;
    data::TField* field_ = nullptr;
    TVRDDataSet* dataSet_ = nullptr;
};

}  // namespace vrd
