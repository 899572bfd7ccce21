#pragma once
// One person, two tables: every guest (HOSPEDE) has a client (ACADCLIE)
// under the same code, and every client a guest. The pairs of columns
// below serve both directions of the copy; the copy of a save runs inside
// that save's transaction, so the two rows are written together or not at
// all. Values go in as bound parameters; an empty value is written as
// Null.
//
// The copy never damages the other row: a saved edit copies only the
// fields the user changed (a field the user left alone may hold the copy
// of a wider column, and writing it back would overwrite that column),
// and a text longer than the other table's column is not copied at all:
// that column stays as it was (empty in a new row) and the save names the
// field once.
//
// Columns outside the pairs: a client written from a guest gets ICM_IPI
// 'N'; a guest created from a client gets HOS_SALARIO 0, and a guest
// updated from a client keeps its salary.

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/services/sql_values.h"

namespace vrd::data {
class TDataSet;
class TField;
}  // namespace vrd::data

namespace quarvel {
class TDM;
}

namespace quarvel::model {

struct ColumnPair {
    const char* Guest;
    const char* Client;
};
// The first pair is the shared code.
extern const std::array<ColumnPair, 31> kGuestClientPairs;

enum class CopyTo { Client, Guest };

// A field's value for a bound parameter (null when empty).
QVariant FieldValue(const vrd::data::TField& field);

// Runs one statement inside the transaction under way and returns the rows
// it changed; a failure raises.
using StatementRunner = std::function<int64_t(const QString& sql, const std::vector<SqlParam>& params)>;

// Writes the copy of the row of source (a dataset standing on a guest, for
// CopyTo::Client, or on a client) into the other table: an update of the
// row of the same code, or an insert when there is none. A source in edit
// gives only its changed fields to the update. Returns the source fields
// too long for the other table, left out.
std::vector<const vrd::data::TField*> CopyPerson(CopyTo to, const vrd::data::TDataSet& source,
                                                 const StatementRunner& run);

// The schema upgrade's gap fill: the copy of the guest (or client) of that
// code made in a transaction of its own and committed; a failure rolls
// back and raises.
void FillGapOfGuest(TDM& dm, const QString& guestCode);
void FillGapOfClient(TDM& dm, const QString& clientCode);
// Puts the two above into the upgrade's hook (once per process, before
// the first data module opens its file).
void InstallGuestClientGapFill();

}  // namespace quarvel::model
