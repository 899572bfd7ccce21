/*
 * Builds and runs the SQL that carries one person between HOSPEDE and ACADCLIE. CopyPerson walks
 * the pairs of columns once, gathering the parts of an UPDATE and of an INSERT side by side, and
 * runs the insert only when the update reaches no row. It writes through a runner given by its
 * caller, who owns the transaction. FillGap is such a caller: it reads the source row by its code,
 * supplies a runner built on the data module's queries, and commits or rolls back.
 */
#include "app/model/guest_client_copy.h"

#include <QDate>

#include "app/admin/data_module.h"
#include "app/admin/schema.h"
#include "app/admin/upgrade.h"
#include "app/model/model_fields.h"
#include "app/services/text.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel::model {

using namespace fields;

// The order matters at the front: CopyPerson uses entry 0 as the key of its WHERE clause, and
// names the parameters p0, p1 and so on by position in this list.
const std::array<ColumnPair, 31> kGuestClientPairs = {{
    {"HOS_CODHOSPEDE", "CODIGO"},
    {"HOS_HOSPEDE", "NOME"},
    {"HOS_ENDERECO", "ENDERECO"},
    {"HOS_BAIRRO", "BAIRRO"},
    {"HOS_CIDADE", "CIDADE"},
    {"HOS_ESTADO", "UF"},
    {"HOS_CEP", "CEP"},
    {"HOS_PAIS", "PAIS"},
    {"HOS_TELEFONE", "FONE"},
    {"HOS_CELULAR", "CELULAR"},
    {"HOS_IDENTIDADE", "CI"},
    {"HOS_CPF", "CPF"},
    {"HOS_CGC", "CGC"},
    {"HOS_INSCRICAO", "INSCRICAO"},
    {"HOS_SEXO", "SEXO"},
    {"HOS_NATURALIDADE", "NATURAL"},
    {"HOS_EMPRESA", "EMPRESA"},
    {"HOS_ENDERECOEMPR", "END_EMPR"},
    {"HOS_BAIRROEMPR", "BAIRRO_EMPR"},
    {"HOS_CIDADEEMPR", "CIDA_EMPR"},
    {"HOS_ESTADOEMPR", "UF_EMPR"},
    {"HOS_CEPEMPR", "CEP_EMPR"},
    {"HOS_PAISEMPR", "PAIS_EMPR"},
    {"HOS_TELEFONEEMPR", "FONE_EMPR"},
    {"HOS_FAXEMPR", "FAX"},
    {"HOS_DATANASCIMENTO", "DATA_NASC"},
    {"HOS_DATACADASTRO", "DATA_FICHA"},
    {"HOS_OUTROS", "OBS_GERAL"},
    {"HOS_PESJUR", "PESJUR"},
    {"HOS_INTERNET", "EMAIL"},
    {"HOS_TIPOATIV", "TIPO_ATIV"},
}};

// The type of the result follows the field's data type, so dates and numbers are bound as such and
// not as text. An empty string comes back null, just like a null field.
QVariant FieldValue(const vrd::data::TField& f) {
    if (f.IsNull()) return {};
    switch (f.DataType()) {
        case vrd::rtl::ftBoolean:
            return f.AsBoolean();
        case vrd::rtl::ftDate:
            return DateOf(GetDay(f));
        case vrd::rtl::ftDateTime:
            return DateTimeOf(f.AsDateTime());
        case vrd::rtl::ftSmallint:
        case vrd::rtl::ftInteger:
        case vrd::rtl::ftWord:
            return f.AsInteger();
        case vrd::rtl::ftFloat:
        case vrd::rtl::ftCurrency:
            return f.AsFloat();
        default: {
            const QString text = FromEngine(f.AsString());
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
    }
}

namespace {

// The width of a text column of the table (0: not a text column).
int TextWidth(const char* table, const char* column) {
    const schema::Table* t = schema::FindTable(table);
    // An unknown table or column also gives 0, which turns off the length check in CopyPerson.
    if (t == nullptr) return 0;
    for (const schema::Column& c : t->Columns)
        if (c.Name == column) return c.Type == schema::ColumnType::Varchar ? c.Size : 0;
    return 0;
}

// A column name as the statement writes it (NATURAL is a word of the
// dialect).
QString Column(const char* name) {
    const QString n = QString::fromLatin1(name);
    return n == QLatin1String("NATURAL") ? QStringLiteral("\"NATURAL\"") : n;
}

}  // namespace

std::vector<const vrd::data::TField*> CopyPerson(CopyTo to, const vrd::data::TDataSet& source,
                                                 const StatementRunner& run) {
    const bool toClient = to == CopyTo::Client;
    const char* table = toClient ? "ACADCLIE" : "HOSPEDE";
    const bool edited = source.State() == vrd::data::dsEdit;
    std::vector<const vrd::data::TField*> tooLong;
    std::vector<SqlParam> params, setParams;
    QStringList columns, values, sets;
    for (size_t i = 0; i < kGuestClientPairs.size(); ++i) {
        const ColumnPair& pair = kGuestClientPairs[i];
        const char* target = toClient ? pair.Client : pair.Guest;
        const vrd::data::TField& field = source.FieldByName(toClient ? pair.Guest : pair.Client);
        const QVariant value = FieldValue(field);
        // Outside an edit each field counts as copied; in an edit only those that differ from
        // OldValue do. The code counts in both cases, so the SET list is not empty even when
        // nothing else changed.
        const bool copied = i == 0 || !edited || field.Value() != field.OldValue();
        const int width = TextWidth(table, target);
        // With a column of 40, a text of 41 characters is left out and one of 40 goes in. The
        // continue below skips the column in both statements.
        if (width > 0 && value.typeId() == QMetaType::QString && value.toString().size() > width) {
            // Said only when the save would have copied it.
            if (copied) tooLong.push_back(&field);
            continue;
        }
        const QString name = QStringLiteral("p") + QString::number(i);
        const QString slot = value.isNull() ? QStringLiteral("Null") : QStringLiteral(":") + name;
        if (!value.isNull()) {
            // Two lists, because each statement must be given the parameters it names: params
            // serves the insert with each value that is not null, setParams the update with the
            // copied ones. A null is written into the text and has no parameter.
            params.push_back({name, value});
            if (copied) setParams.push_back({name, value});
        }
        columns << Column(target);
        values << slot;
        if (copied) sets << Column(target) + QStringLiteral(" = ") + slot;
    }
    if (toClient) sets << QStringLiteral("ICM_IPI = 'N'");
    // The code (p0, first of the sets) is the key of the row; a save has
    // given it one. With nothing else to copy the update only finds the
    // row.
    const QString update = QStringLiteral("UPDATE ") + QLatin1String(table) + QStringLiteral(" SET ") +
                           sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + columns.front() +
                           QStringLiteral(" = ") + values.front();
    // No row changed means that the code is not in the other table yet. The insert then takes the
    // full lists, also when the source is in edit.
    if (run(update, setParams) > 0) return tooLong;
    columns << (toClient ? QStringLiteral("ICM_IPI") : QStringLiteral("HOS_SALARIO"));
    values << (toClient ? QStringLiteral("'N'") : QStringLiteral("0"));
    run(QStringLiteral("INSERT INTO ") + QLatin1String(table) + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
            QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + QStringLiteral(")"),
        params);
    return tooLong;
}

namespace {

void FillGap(TDM& dm, CopyTo to, const QString& code) {
    const bool toClient = to == CopyTo::Client;
    vrd::TVRDQuery& source = dm.Qry1();
    vrd::TVRDQuery& target = dm.StrucSQL();
    vrd::TVRDDatabase& db = dm.IBD();
    try {
        // Starts a transaction only when none is open; the commit or rollback below ends whichever
        // one is in use.
        if (!db.InTransaction()) db.StartTransaction();
        source.Close();
        source.ParamCheck = true;
        source.SetSQLText(toClient ? "SELECT * FROM HOSPEDE WHERE HOS_CODHOSPEDE = :c" : "SELECT * FROM ACADCLIE WHERE CODIGO = :c");
        BindParam(source.Params().ParamByName("c"), code);
        source.Open();
        // The source row stays open in one query while the runner writes with another, so the two
        // must not be the same. A code without a row writes nothing.
        if (!source.Eof())
            CopyPerson(to, source, [&](const QString& sql, const std::vector<SqlParam>& params) -> int64_t {
                // The runner may be called twice for a person, update and then insert, on the same
                // query, so it closes it before setting the new text.
                target.Close();
                target.ParamCheck = !params.empty();
                target.SetSQLText(ToEngine(sql));
                for (const SqlParam& p : params) BindParam(target.Params().ParamByName(ToEngine(p.Name)), p.Value);
                target.ExecSQL();
                return target.RowsAffected();
            });
        source.Close();
        db.Commit(true);
    } catch (...) {
        source.Close();
        if (db.InTransaction()) db.Rollback();
        throw;
    }
}

}  // namespace

void FillGapOfGuest(TDM& dm, const QString& guestCode) { FillGap(dm, CopyTo::Client, guestCode); }
void FillGapOfClient(TDM& dm, const QString& clientCode) { FillGap(dm, CopyTo::Guest, clientCode); }

void InstallGuestClientGapFill() {
    GapFillHook& hook = GuestClientGapFill();
    hook.PostGuest = FillGapOfGuest;
    hook.PostClient = FillGapOfClient;
}

}  // namespace quarvel::model
