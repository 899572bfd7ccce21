#pragma once
// The ROOMS table of the disk tests (tests/support/disk_rooms.h), made in a
// connected database component for the dataset tests that need a stored table.

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/session/database.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/disk_rooms.h"

namespace vrd::test {

inline void CreateRoomsTable(TVRDDatabase& database) {
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    DiskRoomsDefs(fields, indexes, constraints);
    CreateTable(database, "ROOMS", fields, indexes, constraints);
}

}  // namespace vrd::test
