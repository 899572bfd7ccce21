#pragma once
// Tables for the benchmarks that go through the dataset layer: the fields
// they are made of and a table filled row by row.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"

namespace vrd::bench {

struct FieldSpec {
    const char* name;
    DataType type;
    int32_t size;
};

// Creates the table with the first field as its primary index and fills it
// (fill sets row i), committing every 10,000 rows.
inline void MakeFilledTable(TVRDDatabase* database, const std::string& databaseName, const std::string& name,
                            std::span<const FieldSpec> fields, int32_t rows,
                            const std::function<void(TVRDTable&, int32_t)>& fill) {
    TVRDTable table(nullptr);
    table.SetDatabaseName(databaseName);
    table.SetTableName(name);
    for (const FieldSpec& f : fields) {
        TVRDAdvFieldDef* def = table.AdvFieldDefs().Add();
        def->Name = f.name;
        def->DataType = f.type;
        def->Size = f.size;
    }
    TVRDAdvIndexDef* pk = table.AdvIndexDefs().Add();
    pk->Name = "PK";
    pk->Fields = fields.front().name;
    pk->Options = data::ixPrimary | data::ixUnique;
    table.CreateTable();
    table.Open();
    for (int32_t i = 0; i < rows; ++i) {
        if (i % 10000 == 0) {
            if (i > 0) database->Commit();
            database->StartTransaction();
        }
        table.Append();
        fill(table, i);
        table.Post();
    }
    database->Commit();
    table.Close();
}

}  // namespace vrd::bench
