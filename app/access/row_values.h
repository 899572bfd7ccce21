#pragma once
// A column of the current row of a user-access query, as the component
// reads it: text (empty for a null) or an integer (0 for a null).

#include <QString>

#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

inline QString RowText(const vrd::data::TDataSet& row, const char* column) {
    const vrd::data::TField& f = row.FieldByName(column);
    return f.IsNull() ? QString() : FromEngine(f.AsString());
}

inline int RowInteger(const vrd::data::TDataSet& row, const char* column) {
    const vrd::data::TField& f = row.FieldByName(column);
    return f.IsNull() ? 0 : f.AsInteger();
}

}  // namespace quarvel
