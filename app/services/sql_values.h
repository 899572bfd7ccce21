#pragma once
// Values and names that go into the application's SQL. A value never
// becomes part of the SQL text: it is a bound parameter (":name" in the
// text). A table or column name that comes from outside the code (settings,
// callers) must be plain: [A-Za-z0-9_]+.

#include <QString>
#include <QVariant>

namespace vrd::data {
class TParam;
}

namespace quarvel {

// One bound parameter: :Name in the text.
struct SqlParam {
    QString Name;
    QVariant Value;
};

// Sets the engine parameter from a Qt value (a null value clears it).
void BindParam(vrd::data::TParam& param, const QVariant& value);

// Raises AppError unless name matches [A-Za-z0-9_]+.
void CheckSqlName(const QString& name);

}  // namespace quarvel
