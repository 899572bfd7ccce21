#pragma once
// TVRDTableData as the record bitmap and the B-tree keys see it: the record
// and field managers of one table, its record numbering and the positions of
// key paths in its indexes. The table storage framework implements it.

#include <cstdint>

#include "engine/core/record_manager.h"

namespace vrd {

class TVRDBaseFieldManager;
class TVRDKeyPath;

class TVRDTableData {
public:
    virtual ~TVRDTableData() = default;

    virtual TVRDBaseRecordManager* GetRecordManager() const = 0;
    virtual TVRDBaseFieldManager* GetFieldManager() const = 0;
    // Bytes of a record buffer of this table.
    virtual int32_t GetRecordBufferSize() const = 0;
    // The record's zero-based position in storage order, and its inverse.
    virtual int64_t RecordIdToNo(const TVRDRecordId& recordId) = 0;
    virtual void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) = 0;
    // A key path's position among an index's entries, and its inverse.
    virtual int64_t GetPathPosition(int32_t indexId, const TVRDKeyPath& path) = 0;
    virtual void SetPathPosition(int32_t indexId, TVRDKeyPath& path, int64_t position) = 0;
};

}  // namespace vrd
