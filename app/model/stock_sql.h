#pragma once
// The statements of the stock rules, run on the stock's work query inside
// the operation's transaction: every failure is raised, so that the
// operation rolls back (and stages again on a conflict with another desk).
// Balances and totals move by SET x = x + :d; an empty one counts as 0.

#include <QString>
#include <QVariant>
#include <vector>

#include "app/services/sql_values.h"

namespace vrd {
class TVRDQuery;
}

namespace quarvel {

class TDM;

namespace model {

// What a summary row takes from the last movement.
struct SummaryMark {
    int32_t day = 0;
    QString kind, origin;
};

struct SummaryTotals {
    double entries = 0, exits = 0;
};

class StockSql {
public:
    explicit StockSql(vrd::TVRDQuery& work) : q_(work) {}

    void Exec(const QString& sql, const std::vector<SqlParam>& params);
    // The rows a SELECT gives, as opened on the work query (closed by the
    // next statement).
    vrd::TVRDQuery& Open(const QString& sql, const std::vector<SqlParam>& params);
    int32_t RowsAffected() const;

    // The catalogue balance and the twin's stock of the catalogue product.
    void AddToBalance(const QString& product, double change);
    // The product's summary rows; false when it has none. mark: the last
    // movement's date, kind and origin (none on a delete).
    bool AddToSummary(const QString& product, double entries, double exits, const SummaryMark* mark);
    // The entries and exits of the product's movements but one.
    SummaryTotals MovementTotals(const QString& product, const QString& excludedControl);
    void InsertSummary(const QString& product, const SummaryTotals& totals, const SummaryMark& mark);
    // The summary rows with no entries and no exits (of one product, or of
    // all when product is empty).
    void DeleteEmptySummaries(const QString& product);

private:
    vrd::TVRDQuery& q_;
};

}  // namespace model
}  // namespace quarvel
