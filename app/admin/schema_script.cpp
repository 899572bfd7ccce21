// The creation script made from the table descriptors.

#include <algorithm>
#include <array>
#include <utility>

#include "app/admin/schema.h"

namespace quarvel::schema {

namespace {

// The script's order: alphabetical, except that the five user-access
// tables follow TPMOEDAS. Copies of the program compare files made by
// each other, so the order stays as it always was.
constexpr std::array<std::string_view, 81> kScriptOrder = {
    "ACADATIV",     "ACADBANC",    "ACADCFOP", "ACADCLIE",  "ACADCONV", "ACADCTAC", "ACADCUST",  "ACADFORN",
    "ACADFPGT",     "ACADGPRD",    "ACADHIST", "ACADMEST",  "ACADMOVB", "ACADOBSR", "ACADOPBC",  "ACADPADR",
    "ACADPEDD",     "ACADPRAC",    "ACADPROD", "ACADPRZO",  "ACADSITT", "ACADTRAN", "ACADVEND",  "ACOMPANHANTES",
    "ACREDESC",     "APARTAMENTO", "APRDCOMP", "APRDFORN",  "APRDTRIB", "BAR",      "CATEGORIA", "COBRANCAS",
    "COMPGRNT",     "COMPITEM",    "CONF",     "CONTACOBR", "CREDIARI", "CTAPAGAR", "CTARECEB",  "EMPRESA",
    "ENTRAHOSPEDE", "ESTQPROD",    "HOSPEDE",  "LCOMPRAS",  "LIGACAO",  "MVTOPROD", "NOTACAPA",  "NOTAITEM",
    "PACOTES",      "PADRITEM",    "PAGPEND",  "PARAMETR",  "PARCPAGA", "PARCRECE", "PEDDITEM",  "PLANOCTA",
    "PRECOTBL",     "PRODUTO",     "RB_FIELD", "RB_FOLDER", "RB_ITEM",  "RB_JOIN",  "RB_TABLE",  "REDEMSG",
    "REDEUSERS",    "RESERVAS",    "SALDOCTA", "SLDCAIXA",  "TBLCAIXA", "TBLPRECO", "TBLTEMP",   "TPMOEDAS",
    "ACLOG",        "ACMSG",       "ACPERMS",  "ACPERMSEX", "ACUSERS",  "VENDDEVO", "VENDGRNT",  "VENDITEM",
    "VERSAO",
};

// The one row of VERSAO a new database starts with.
constexpr std::string_view kVersionRow = "INSERT INTO VERSAO (NumVers, Programa) VALUES ('0', 'Perdanova')";

// The switch has no default, which lets the compiler warn when a new ColumnType is given no name
// here.
std::string_view TypeName(ColumnType type) {
    switch (type) {
        case ColumnType::Varchar:
            return "VARCHAR";
        case ColumnType::Integer:
            return "INTEGER";
        case ColumnType::Autoinc:
            return "AUTOINC";
        case ColumnType::Float:
            return "FLOAT";
        case ColumnType::Currency:
            return "CURRENCY";
        case ColumnType::Date:
            return "DATE";
        case ColumnType::Time:
            return "TIME";
        case ColumnType::DateTime:
            return "DATETIME";
        case ColumnType::Logical:
            return "LOGICAL";
        case ColumnType::Memo:
            return "MEMO";
        case ColumnType::Blob:
            return "BLOB";
    }
    // Reached only by a value outside the listed enumerators, such as a bad cast.
    return "INTEGER";
}

// The parts must come in this order: name, type, size, DEFAULT, NOT NULL. A required Varchar of 6
// named CODIGO gives CODIGO VARCHAR(6) NOT NULL.
void AppendColumn(std::string& out, const Column& column) {
    if (column.Quoted)
        out.append("'").append(column.Name).append("'");
    else
        out.append(column.Name);
    out.append(" ").append(TypeName(column.Type));
    if (column.Type == ColumnType::Varchar) out.append("(").append(std::to_string(column.Size)).append(")");
    // The default is copied as it stands, so a text default must carry its own quotes in the
    // descriptor.
    if (!column.Default.empty()) out.append(" DEFAULT ").append(column.Default);
    if (column.NotNull) out.append(" NOT NULL");
}

// Shared by the primary key and the other indexes; two columns A and B, the second without case,
// give (A, B NOCASE).
void AppendIndexColumns(std::string& out, const Index& index) {
    out.append(" (");
    for (size_t i = 0; i < index.Columns.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(index.Columns[i].Name);
        if (index.Columns[i].NoCase) out.append(" NOCASE");
    }
    out.append(")");
}

}  // namespace

// Every name in kScriptOrder must exist in one of the three groups, because FindTable returns null
// for an unknown name and CreationStatements dereferences each pointer.
std::vector<const Table*> ScriptTables() {
    std::vector<const Table*> tables;
    tables.reserve(kScriptOrder.size());
    for (std::string_view name : kScriptOrder) tables.push_back(FindTable(name));
    return tables;
}

// Searches the groups in turn with an exact, case-sensitive match, so the first hit wins if a name
// occurs twice. The result points into the group's own vector and is not the caller's to free.
const Table* FindTable(std::string_view name) {
    for (const auto* group : {&FrontOfficeTables(), &RegisterTables(), &OtherTables()}) {
        auto it = std::find_if(group->begin(), group->end(), [&](const Table& t) { return t.Name == name; });
        if (it != group->end()) return &*it;
    }
    return nullptr;
}

std::string CreateTableStatement(const Table& table) {
    std::string out = "CREATE TABLE ";
    out.append(table.Name).append(" (");
    // Columns, key and indexes share one comma-separated list, so a single flag tracks whether
    // anything was written yet. It puts no comma before the first item, even for a table without a
    // key or indexes.
    bool first = true;
    auto separate = [&] {
        if (!first) out.append(", ");
        first = false;
    };
    for (const Column& column : table.Columns) {
        separate();
        AppendColumn(out, column);
    }
    if (table.PrimaryKey) {
        separate();
        out.append("PRIMARY KEY ").append(table.PrimaryKey->Name);
        AppendIndexColumns(out, *table.PrimaryKey);
    }
    for (const Index& index : table.Indexes) {
        separate();
        out.append("INDEX ").append(index.Name);
        AppendIndexColumns(out, index);
    }
    out.append(")");
    return out;
}

std::vector<std::string> CreationStatements(const std::vector<const Table*>& tables) {
    std::vector<std::string> statements;
    for (const Table* table : tables) {
        statements.push_back(CreateTableStatement(*table));
        // The row must directly follow its CREATE TABLE, since the insert needs the table to
        // exist.
        if (table->Name == "VERSAO") statements.emplace_back(kVersionRow);
    }
    return statements;
}

std::string CreationScript(const std::vector<const Table*>& tables) {
    std::string script;
    for (const std::string& statement : CreationStatements(tables)) {
        // The separator goes between statements only: two statements give one ";\n" and the last
        // has no semicolon.
        if (!script.empty()) script.append(";\n");
        script.append(statement);
    }
    return script;
}

// Builds the COBRANCAS statement with one more column, PercMulta, placed right after DataProt. The
// match on DataProt is case-sensitive; if that column were renamed, PercMulta would silently be
// left out. Keys and indexes stay those of COBRANCAS.
std::string CriaTBBoletos() {
    const Table& cobrancas = *FindTable("COBRANCAS");
    std::vector<Column> columns;
    for (const Column& column : cobrancas.Columns) {
        columns.push_back(column);
        if (column.Name == "DataProt") columns.push_back({"PercMulta", ColumnType::Float});
    }
    // Works on a copy so the shared descriptor keeps its own columns. The local vector has to
    // outlive the call that builds the text.
    Table table = cobrancas;
    table.Columns = columns;
    return CreateTableStatement(table);
}

std::string CriaTBContasCobr() { return CreateTableStatement(*FindTable("CONTACOBR")); }

// The copies take all columns, keys and index names from their source; only the table name
// differs. Each string holds a DROP and a CREATE, so running it again empties the table, and
// whoever runs it must accept several statements in one string.
std::vector<std::string> BoardTableScripts() {
    std::vector<std::string> scripts;
    for (const auto& [copy, source] : {std::pair{"OCUPADO", "ENTRAHOSPEDE"}, std::pair{"RESERVADO", "RESERVAS"}}) {
        Table table = *FindTable(source);
        table.Name = copy;
        scripts.push_back("DROP TABLE IF EXISTS " + std::string(copy) + "; " + CreateTableStatement(table));
    }
    scripts.emplace_back(
        "DROP TABLE IF EXISTS MAPCHART; CREATE TABLE MAPCHART (CODIGO VARCHAR(6), COLUNA INTEGER, TIPO INTEGER, UH "
        "VARCHAR(15), LNOME VARCHAR(15), LENTRADA DATETIME, LSAIDA DATETIME, RNOME VARCHAR(15), RENTRADA DATETIME, "
        "RSAIDA DATETIME);");
    return scripts;
}

}  // namespace quarvel::schema
