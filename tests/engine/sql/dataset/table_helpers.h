#pragma once
// Helpers of the table dataset tests: an advanced field definition added to
// a table, and a dataset's records as texts.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"

namespace vrd::test {

inline TVRDAdvFieldDef& AddAdvField(TVRDTable& t, const std::string& name, DataType type, int32_t size = 0) {
    TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    return def;
}

// One line per record, from the first: every field's text joined by "|",
// "<null>" for a null. A closed dataset is opened for the reading and
// closed again.
inline std::vector<std::string> RowTexts(data::TDataSet& t) {
    const bool wasOpen = t.Active();
    if (!wasOpen) t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string row;
        for (int i = 0; i < t.FieldCount(); ++i) {
            const data::TField& f = t.Fields(i);
            row += (i ? "|" : "") + (f.IsNull() ? std::string("<null>") : f.AsString());
        }
        rows.push_back(row);
    }
    if (!wasOpen) t.Close();
    return rows;
}

}  // namespace vrd::test
