/*
 * Runs the statements that carry a movement's change into the catalogue balance, the linked
 * product's stock and the summary row. Everything passes through Exec or Open, which share one
 * query object, so a result must be read before the next statement replaces it. When AddToSummary
 * finds no row to change, the caller builds one from MovementTotals and InsertSummary. Nothing
 * here opens or commits a transaction; that stays with the caller.
 */
#include "app/model/stock_sql.h"

#include "app/model/model_fields.h"
#include "app/services/text.h"
#include "engine/sql/query/query.h"
#include "platform/data/params.h"

namespace quarvel::model {

using namespace fields;

void StockSql::Exec(const QString& sql, const std::vector<SqlParam>& params) {
    q_.Close();
    // Set before the text, because assigning the text is what builds the parameter list that the
    // loop below fills.
    q_.ParamCheck = !params.empty();
    q_.SetSQLText(ToEngine(sql));
    for (const SqlParam& p : params) BindParam(q_.Params().ParamByName(ToEngine(p.Name)), p.Value);
    q_.ExecSQL();
}

// The result is the shared query itself, valid only until the next Exec or Open.
vrd::TVRDQuery& StockSql::Open(const QString& sql, const std::vector<SqlParam>& params) {
    q_.Close();
    q_.ParamCheck = !params.empty();
    q_.SetSQLText(ToEngine(sql));
    for (const SqlParam& p : params) BindParam(q_.Params().ParamByName(ToEngine(p.Name)), p.Value);
    q_.Open();
    return q_;
}

int32_t StockSql::RowsAffected() const { return q_.RowsAffected(); }

void StockSql::AddToBalance(const QString& product, double change) {
    const std::vector<SqlParam> p = {{QStringLiteral("d"), change}, {QStringLiteral("p"), product}};
    Exec(QStringLiteral("UPDATE ACADPROD SET SALDO_ATU = COALESCE(SALDO_ATU, 0) + :d WHERE CODIGO = :p"), p);
    // No catalogue row means no link code to follow, so the second table is left alone too.
    if (RowsAffected() == 0) return;
    vrd::TVRDQuery& q = Open(QStringLiteral("SELECT CODPRODUTO FROM ACADPROD WHERE CODIGO = :p"),
                             {{QStringLiteral("p"), product}});
    // Copied out before closing, since the next Exec reuses the query.
    const QString twin = q.Eof() ? QString() : Text(q.Fields(0));
    q.Close();
    if (twin.isEmpty()) return;
    // An empty stock counts as 0, as NULL plus a number would stay NULL. Both codes are raised to
    // upper case, so they match whatever their case.
    Exec(QStringLiteral("UPDATE PRODUTO SET PRO_ESTOQATUAL = COALESCE(PRO_ESTOQATUAL, 0) + :d WHERE "
                        "UPPER(PRO_CODPRODUTO) = UPPER(:p)"),
         {{QStringLiteral("d"), change}, {QStringLiteral("p"), twin}});
}

bool StockSql::AddToSummary(const QString& product, double entries, double exits, const SummaryMark* mark) {
    std::vector<SqlParam> p = {{QStringLiteral("e"), entries},
                               {QStringLiteral("s"), exits},
                               {QStringLiteral("b"), entries - exits},
                               {QStringLiteral("p"), product}};
    QString set = QStringLiteral(
        "UPDATE MVTOPROD SET ENTRADA = COALESCE(ENTRADA, 0) + :e, SAIDA = COALESCE(SAIDA, 0) + :s, SALDO = "
        "COALESCE(SALDO, 0) + :b");
    // Without a mark the row keeps its date, kind and origin. Text and parameters grow together,
    // so each bound name exists in the statement.
    if (mark != nullptr) {
        set += QStringLiteral(", DATA = :dt, TIPO = :t, ORIGEM = :o");
        p.push_back({QStringLiteral("dt"), DateOf(mark->day)});
        p.push_back({QStringLiteral("t"), mark->kind});
        p.push_back({QStringLiteral("o"), mark->origin});
    }
    Exec(set + QStringLiteral(" WHERE PRODUTO = :p"), p);
    return RowsAffected() > 0;
}

SummaryTotals StockSql::MovementTotals(const QString& product, const QString& excludedControl) {
    SummaryTotals t;
    std::vector<SqlParam> p = {{QStringLiteral("p"), product}};
    QString sql = QStringLiteral("SELECT TIPO, SUM(QUANTIDADE) FROM ESTQPROD WHERE PRODUTO = :p");
    // Leaves out the movement being saved or deleted, whose stored row still holds its old
    // quantity.
    if (!excludedControl.isEmpty()) {
        sql += QStringLiteral(" AND CONTROLE <> :c");
        p.push_back({QStringLiteral("c"), excludedControl.toInt()});
    }
    vrd::TVRDQuery& q = Open(sql + QStringLiteral(" GROUP BY TIPO"), p);
    for (q.First(); !q.Eof(); q.Next()) {
        // Each kind other than the entry adds to the exits: Entrada 10, Saida 3 and Estorno 1 give
        // 10 and 4. A sum over empty quantities is NULL and counts as 0.
        const double sum = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsFloat();
        (Text(q.Fields(0)) == QLatin1String("Entrada") ? t.entries : t.exits) += sum;
    }
    q.Close();
    return t;
}

void StockSql::InsertSummary(const QString& product, const SummaryTotals& totals, const SummaryMark& mark) {
    Exec(QStringLiteral("INSERT INTO MVTOPROD (PRODUTO, DATA, TIPO, ORIGEM, ENTRADA, SAIDA, SALDO) VALUES (:p, :dt, "
                        ":t, :o, :e, :s, :b)"),
         {{QStringLiteral("p"), product},
          {QStringLiteral("dt"), DateOf(mark.day)},
          {QStringLiteral("t"), mark.kind},
          {QStringLiteral("o"), mark.origin},
          {QStringLiteral("e"), totals.entries},
          {QStringLiteral("s"), totals.exits},
          {QStringLiteral("b"), totals.entries - totals.exits}});
}

void StockSql::DeleteEmptySummaries(const QString& product) {
    // Tests entries and exits, not the balance: a product with 5 in and 5 out keeps its row.
    const QString empty = QStringLiteral("DELETE FROM MVTOPROD WHERE COALESCE(ENTRADA, 0) = 0 AND COALESCE(SAIDA, 0) = 0");
    if (product.isEmpty())
        Exec(empty, {});
    else
        Exec(empty + QStringLiteral(" AND PRODUTO = :p"), {{QStringLiteral("p"), product}});
}

}  // namespace quarvel::model
