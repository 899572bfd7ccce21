// Running the table definition statements: each makes its table dataset
// anew, works through the table operations of the dataset and frees the
// dataset (and any database component it made) whatever happened.

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/defs/adv_defs.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/ddl_table.h"

namespace vrd {

namespace {

// Raised inside a catch block: the failure being handled, its message (with
// its own native-error ending) inside the statement's message.
[[noreturn]] void RaiseWrapped(int32_t code, std::string_view format) {
    throw EVRDException(code, format, {CurrentExceptionMessage()});
}

}  // namespace

void TVRDDDLTableManipulation::PrepareTable(TVRDBaseQuery* query, std::unique_ptr<TVRDTable>& table, bool copyColumns,
                                            std::unique_ptr<TVRDDatabase>& database) {
    OpenStatementTable(query, DatabaseName, database, table, InMemory, Password, TableName);
    if (!copyColumns) return;
    TVRDAdvFieldDefs& defs = table->AdvFieldDefs();
    defs.Clear();
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i) ApplyColumnDef(*defs.Add(), *ColumnDefs.Items(i));
}

void TVRDDDLTableManipulation::ApplyIndexClauses(TVRDTable& table) {
    table.IndexDefs().Clear();
    for (const TSQLIndexClause& clause : IndexClauses) {
        FillIndexClauseDef(*table.AdvIndexDefs().Add(), clause);
        FillIndexClauseDef(*table.RestructureIndexDefs().Add(), clause);
    }
}

// ---------------------------------------------------------------- CREATE, DROP, TRUNCATE

void TVRDDDLCreateTable::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/,
                                 bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    PrepareTable(query, table, true, database);
    if (table->Exists()) {
        if (IfNotExists) return;
        throw EVRDException(30247, "Cannot create table. Table '%s' already exists", {TableName});
    }
    try {
        ApplyIndexClauses(*table);
        table->CreateTable();
    } catch (...) {
        RaiseWrapped(30248, "Error creating table: '%s'");
    }
}

void TVRDDDLDropTable::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/, bool& /*readOnlyResult*/,
                               TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    PrepareTable(query, table, true, database);
    // A table that is not there is what DROP asks for, with or without IF
    // EXISTS.
    if (!table->Exists()) return;
    try {
        table->DeleteTable();
    } catch (...) {
        RaiseWrapped(30250, "Error dropping table: '%s'");
    }
}

void TVRDDDLTruncateTable::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/,
                                   bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    PrepareTable(query, table, true, database);
    try {
        table->EmptyTable();
    } catch (...) {
        RaiseWrapped(30491, "Error truncating table: '%s'");
    }
}

// ---------------------------------------------------------------- ALTER and RENAME

void TVRDDDLAlterTable::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/, bool& /*readOnlyResult*/,
                                TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    try {
        PrepareTable(query, table, false, database);
        // Opening reads the stored field and index definitions, and with
        // them the restructure definitions the actions edit.
        table->Open();
        table->Close();
        switch (Action) {
            case TVRDAlterAction::Add:
            case TVRDAlterAction::Drop:
            case TVRDAlterAction::Modify: {
                EditColumns(*table);
                std::string log;
                if (!table->RestructureTable(log))
                    throw EVRDException(30347, "Restructure table error: '%s'", {log});
                break;
            }
            case TVRDAlterAction::RenameColumn:
                table->RenameField(RenameFrom.at(0), RenameTo.at(0));
                break;
            case TVRDAlterAction::RenameTable:
                table->RenameTable(NewTableName);
                break;
        }
    } catch (...) {
        RaiseWrapped(30265, "Error altering table: '%s'");
    }
}

void TVRDDDLAlterTable::EditColumns(TVRDTable& table) {
    TVRDAdvFieldDefs& fields = table.RestructureFieldDefs();
    if (Action == TVRDAlterAction::Drop) {
        for (const std::string& name : DropColumns) fields.Delete(name);
        return;
    }
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
        const TSQLFieldDef& column = *ColumnDefs.Items(i);
        TVRDAdvFieldDef* existing = fields.Find(column.Name);
        if (Action == TVRDAlterAction::Add) {
            if (existing == nullptr)
                ApplyColumnDef(*fields.Add(), column);
            else if (!column.IfNotExists)
                throw EVRDException(30351, "Field by name '%s' already exists", {column.Name});
        } else {
            if (existing == nullptr) throw EVRDException(30259, "Field '%s' not found", {column.Name});
            ApplyColumnDef(*existing, column);
        }
    }
    ApplyIndexClauses(table);
}

}  // namespace vrd
