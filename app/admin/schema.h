#pragma once
// The hotel schema as data: one descriptor per table of the creation script,
// and the generator that turns them into the SQL text the data module runs
// on a new database.
//
// The schema is a file format every copy of the program shares: table,
// column, key and index names, types, sizes, NOT NULL and DEFAULT stand in
// the descriptors exactly as the script writes them, columns in the script's
// order. The descriptors are grouped as the tables are documented (front
// office, billing, network, user access and report designer; registers and
// stock; the other tables of the script), one source file per group.
//
// Column lists are static arrays: a table that shares another's columns
// (TBLTEMP, a working copy of VENDDEVO) points at the same list.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::schema {

enum class ColumnType { Varchar, Integer, Autoinc, Float, Currency, Date, Time, DateTime, Logical, Memo, Blob };

inline constexpr bool kNotNull = true;
inline constexpr bool kNoCase = true;

struct Column {
    std::string_view Name;
    ColumnType Type = ColumnType::Integer;
    int Size = 0;  // VARCHAR only
    bool NotNull = false;
    std::string_view Default{};  // the constant as the script writes it; empty: none
    // Written in single quotes, for a name that is a word of the SQL dialect.
    bool Quoted = false;
};

struct IndexColumn {
    IndexColumn(const char* name, bool noCase = false) : Name(name), NoCase(noCase) {}  // NOLINT: lists read as names
    std::string_view Name;
    bool NoCase = false;
};

struct Index {
    std::string_view Name;
    std::vector<IndexColumn> Columns;
};

struct Table {
    std::string_view Name;
    std::span<const Column> Columns;
    std::optional<Index> PrimaryKey;
    std::vector<Index> Indexes;
};

// The groups, each in the order its tables are documented.
const std::vector<Table>& FrontOfficeTables();
const std::vector<Table>& RegisterTables();
const std::vector<Table>& OtherTables();

// The tables of the creation script in the script's order (alphabetical,
// except the five user-access tables after TPMOEDAS).
std::vector<const Table*> ScriptTables();

// The table of that name (exact), or null.
const Table* FindTable(std::string_view name);

// One table's CREATE TABLE statement, without a closing ";".
std::string CreateTableStatement(const Table& table);

// The statements of the creation script for tables, in their order, each
// without its ";"; the VERSAO row follows VERSAO's CREATE TABLE.
std::vector<std::string> CreationStatements(const std::vector<const Table*>& tables);

// The whole creation script of those tables: the statements joined by ";".
std::string CreationScript(const std::vector<const Table*>& tables);

// The billing tables an upgraded file receives: COBRANCAS with PercMulta
// FLOAT between DataProt and Observacoes (files upgraded from older
// versions keep that column), and CONTACOBR as a new file has it.
std::string CriaTBBoletos();
std::string CriaTBContasCobr();

// The in-memory tables of the room board and the map, each as one text that
// drops it and creates it again: OCUPADO and RESERVADO with the columns,
// constraints, key and index names of ENTRAHOSPEDE and RESERVAS, whose
// rows they copy, and MAPCHART, the map's cells.
std::vector<std::string> BoardTableScripts();

}  // namespace quarvel::schema
