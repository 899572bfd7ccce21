// The table's provider support: what the platform's dataset providers ask a
// table for (its name, key fields, default order, index definitions) and
// the parameters they hand it, which become a key range.

#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/dataset/table.h"

namespace vrd {

using namespace data;

namespace {

// Whether every field of the ";"-separated list has a field object.
bool AllFieldsShown(const TDataSet& dataSet, std::string_view fields) {
    for (const std::string& name : SplitFieldNames(fields))
        if (dataSet.FindField(name) == nullptr) return false;
    return true;
}

}  // namespace

std::string TVRDTable::PSGetTableName() { return tableName_; }

void TVRDTable::PSSetCommandText(const std::string& text) {
    if (!text.empty()) SetTableName(text);
}

std::unique_ptr<TIndexDefs> TVRDTable::PSGetIndexDefs(TIndexOptions kinds) {
    IndexDefs().Update();
    return GetIndexDefs(IndexDefs(), kinds);
}

std::unique_ptr<TIndexDef> TVRDTable::PSGetDefaultOrder() {
    IndexDefs().Update();
    const TIndexDef* chosen = nullptr;
    if (!indexText_.empty()) {
        const TIndexDef* current = fieldsIndex_ ? IndexDefs().GetIndexForFields(indexText_) : nullptr;
        if (!fieldsIndex_) {
            const int at = IndexDefs().IndexOf(indexText_);
            if (at >= 0) current = &IndexDefs()[at];
        }
        if (current != nullptr && AllFieldsShown(*this, current->Fields)) chosen = current;
    }
    for (const TIndexOptions kind : {ixPrimary, ixUnique}) {
        for (int i = 0; chosen == nullptr && i < IndexDefs().Count(); ++i) {
            const TIndexDef& def = IndexDefs()[i];
            if ((def.Options & kind) != 0 && AllFieldsShown(*this, def.Fields)) chosen = &def;
        }
    }
    if (chosen == nullptr) return nullptr;
    return std::make_unique<TIndexDef>(*chosen);
}

std::string TVRDTable::PSGetKeyFields() {
    std::string keys = TVRDDataSet::PSGetKeyFields();
    if (!keys.empty() || !Exists()) return keys;
    IndexDefs().Update();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs()[i];
        if ((def.Options & (ixPrimary | ixUnique)) == 0) continue;
        if (FieldCount() == 0 || AllFieldsShown(*this, def.Fields)) return def.Fields;
    }
    // No index names a record: every field together does.
    const auto add = [&keys](std::string_view name) {
        if (!keys.empty()) keys += ';';
        keys += name;
    };
    if (FieldCount() > 0) {
        for (int i = 0; i < FieldCount(); ++i) add(Fields(i).FieldName());
    } else {
        FieldDefs().Update();
        for (int i = 0; i < FieldDefs().Count(); ++i) add(FieldDefs()[i].Name);
    }
    return keys;
}

void TVRDTable::PSSetParams(const TParams& params) {
    if (params.Count() == 0) {
        if (Active()) CancelRange();
        PSReset();
        return;
    }
    // The reset reopens an open table, which would drop a range set before
    // it: the range comes after.
    if (Active())
        PSReset();
    else
        Open();
    const auto assign = [&] {
        for (int i = 0; i < params.Count(); ++i) {
            const TParam& param = params[i];
            if (param.Name().empty())
                SetIndexField(i, param.Value());
            else
                FieldByName(param.Name()).SetValue(param.Value());
        }
    };
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
}

}  // namespace vrd
