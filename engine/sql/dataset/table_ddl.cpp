// Table DDL of TVRDTable: create, delete, empty and rename a table, rename a
// field, add and delete an index.

#include <memory>
#include <string>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/defs/def_conversions.h"
#include "engine/sql/session/local_session.h"

namespace vrd {

using namespace data;

namespace {

// Field size given to every GUID field before its definitions are checked and handed to the
// engine, whatever size the caller set.
constexpr int32_t kGuidTextSize = 38;
constexpr int32_t kIndexBuildLock = 6;

// The refusal of a structure change while the cursor's engine session has a
// transaction open: the change could not be undone with it.
void RefuseTransaction(const TVRDLocalCursor& cursor, int32_t code, std::string_view operation) {
    // A cursor without an engine session counts as outside a transaction. Each caller passes its
    // own error code and must call this before the cursor changes anything.
    if (cursor.Session != nullptr && cursor.Session->InTransaction)
        throw EVRDException(code, "Cannot perform '%s' operation on a database in transaction",
                            {std::string(operation)});
}

bool IsEmptyText(const TVRDVariant& value) { return value.GetAsString().empty(); }

// A minimum or a maximum: empty text is none, anything else a value of the
// field's base type.
void NormalizeLimit(TVRDVariant& value, BaseType type) {
    // Null is tested first, so only a real value is read as text. A null limit just takes the
    // field's base type.
    if (value.IsNull()) {
        value.SetDataType(type);
    } else if (IsEmptyText(value)) {
        value.Clear(type);
    } else {
        value.ConvertTo(type);
    }
}

// Tells NormalizeAdvFieldDefs which defaults to leave unconverted: an expression has to keep its
// text, since only its result has the field's type.
bool IsExpression(const TVRDVariant& value) {
    try {
        return IsDefaultValueExpression(value);
    } catch (...) {
        // A text the expression test cannot judge is taken as a literal.
        return false;
    }
}

}  // namespace

// Prepares a cursor for one structure change and hands it to the caller, who owns it; the table is
// not opened here. When creating, the in-memory setting is worked out from the database, otherwise
// the table's own setting is used.
std::unique_ptr<TVRDLocalCursor> TVRDTable::MakeCallCursor(bool creating) {
    TVRDDatabase* database = Database();
    if (database == nullptr) throw EVRDException(20001, "Error creating table handle");
    // A structure change opens the table exclusively: a table a statement
    // of the transaction kept open would stand in its way.
    database->ReleaseKeptTables();
    auto cursor = std::make_unique<TVRDLocalCursor>(database->EngineSession(), TableName());
    cursor->ExclusiveRequest = true;
    cursor->InMemoryRequest = creating ? InMemoryRequestFor(*database) : InMemory();
    return cursor;
}

// Runs one structure change on a cursor of its own. The guard is declared before the cursor, so on
// leaving, also by an exception, the cursor is destroyed first and the database flag cleared after
// it.
template <typename F>
void TVRDTable::WithCallCursor(bool creating, F&& change) {
    SetDatabaseFlag(kFlagTableChange, true);
    const TVRDScopeExit release([this] { SetDatabaseFlag(kFlagTableChange, false); });
    const std::unique_ptr<TVRDLocalCursor> cursor = MakeCallCursor(creating);
    change(*cursor);
}

// ---------------------------------------------------------------- create

void TVRDTable::NormalizeAdvFieldDefs() {
    // Brings the caller's definitions into the form the engine conversion expects. For an integer
    // field, a default text "5" that is no expression becomes the number 5, an empty default
    // becomes none, and a size of 10 becomes 0. An empty text default is dropped for string fields
    // too.
    for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
        TVRDAdvFieldDef& def = *AdvFieldDefs().Items(i);
        const BaseType type = DataTypeToBaseType(def.DataType);
        TVRDVariant& defaultValue = *def.DefaultValue;
        if (defaultValue.IsNull()) {
            defaultValue.SetDataType(type);
        } else if (IsEmptyText(defaultValue)) {
            defaultValue.Clear(type);
        } else if (!IsExpression(defaultValue)) {
            defaultValue.ConvertTo(type);
        }
        NormalizeLimit(*def.MinValue, type);
        NormalizeLimit(*def.MaxValue, type);
        if (def.Size != 0 && !IsStringBaseType(type) && type != BaseType::Bytes && type != BaseType::VarBytes)
            def.Size = 0;
        // Comes after the size reset above, so the GUID size stands whatever base type the field
        // has.
        if (def.DataType == DataType::Guid) def.Size = kGuidTextSize;
    }
}

// Throws at the first bad definition, before the engine is asked for anything. The field number in
// the missing name message counts from 0.
void TVRDTable::ValidateAdvFieldDefs() {
    const TVRDAdvFieldDefs& defs = AdvFieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TVRDAdvFieldDef& def = *defs.Items(i);
        if (def.Name.empty())
            throw EVRDException(30499, "Missing field name. FieldNo=%d, table '%s'", {i, TableName()});
        // A GUID field arrives with size 38 on both paths of CreateTableWith, so it passes here
        // whichever kind of type it counts as.
        if ((IsStringDataType(def.DataType) || IsBytesDataType(def.DataType)) && def.Size <= 0)
            throw EVRDException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                                {TableName(), def.Name, BaseTypeToName(DataTypeToBaseType(def.DataType)), def.Size});
        // The level matters only with an algorithm: algorithm 0 with level 0 passes, algorithm 1
        // with level 0 or 10 is refused.
        if (IsBlobDataType(def.DataType) && def.BlobCompressionAlgorithm != 0 &&
            (def.BlobCompressionMode == 0 || def.BlobCompressionMode > 9))
            throw EVRDException(
                20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table '%s'",
                {def.Name, TableName()});
    }
}

// Replaces unusable indexed lengths by the default. The lengths are a text list in the advanced
// definition, so each index goes through an engine definition and back. For two string columns
// with "50;0", 50 is kept, 0 becomes the default 20, and "50;20" is written back. FieldDefs must
// be filled by now, because the conversion looks up each column there.
void TVRDTable::FixIndexColumnSizes() {
    for (int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
        TVRDAdvIndexDef& adv = *AdvIndexDefs().Items(i);
        TVRDIndexDef engine;
        AdvIndexDefToEngineIndexDef(adv, engine, FieldDefs());
        bool changed = false;
        for (int32_t c = 0; c < engine.GetColumnCount(); ++c) {
            TVRDIndexColumn& column = *engine.GetColumn(c);
            const TVRDAdvFieldDef* field = AdvFieldDefs().Find(column.FieldName());
            // A positive length stays for string and byte columns, and also for a column without
            // an advanced field definition, whose type cannot be judged here.
            const bool keeps =
                column.MaxIndexedSize > 0 && (field == nullptr || IsStringOrBytesDataType(field->DataType));
            if (keeps || column.MaxIndexedSize == kDefaultMaxIndexedSize) continue;
            column.MaxIndexedSize = kDefaultMaxIndexedSize;
            changed = true;
        }
        // Written back only after a change, because the way back rebuilds the whole definition:
        // descending and case-insensitive then stand in the column lists, no longer in the option
        // bits.
        if (changed) EngineIndexDefToAdvIndexDef(engine, adv);
    }
}

void TVRDTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    WithCallCursor(true, [this](TVRDLocalCursor& cursor) { CreateTableWith(cursor); });
}

void TVRDTable::CreateTableWith(TVRDLocalCursor& cursor) {
    AddFieldDefsOfFieldObjects();

    // The advanced definitions win when there are any, and the framework's list is rebuilt from
    // them. Only an empty advanced list is filled from the framework's fields, which carry no
    // defaults, limits or BLOB settings. The indexes below follow the same rule, separately from
    // the fields.
    if (AdvFieldDefs().Count() == 0) {
        for (int i = 0; i < FieldDefs().Count(); ++i)
            if (FieldDefs()[i].DataType == rtl::ftGuid) FieldDefs()[i].Size = kGuidTextSize;
        FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
        ValidateAdvFieldDefs();
    } else {
        NormalizeAdvFieldDefs();
        ValidateAdvFieldDefs();
        AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    if (AdvIndexDefs().Count() == 0)
        IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
    else
        AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    FixIndexColumnSizes();

    // The engine's index definitions have to come before its field definitions:
    // AdvFieldDefsToEngineDefs clears the constraints and then derives some of them from these
    // indexes.
    AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), EngineIndexDefs(), FieldDefs());
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), EngineFieldDefs(), EngineIndexDefs(), Temporary(), ConstraintDefs());
    // By this point the definition lists are already converted, so a refused call leaves them
    // rebuilt but has not reached the engine's create.
    RefuseTransaction(cursor, 20182, "CreateTable");
    cursor.CreateTable(EngineFieldDefs(), EngineIndexDefs(), ConstraintDefs());
}

// ---------------------------------------------------------------- delete, empty, rename

void TVRDTable::DeleteTable() {
    // Closes the table itself, where creating, emptying and renaming demand that it is already
    // closed.
    Close();
    CheckTableName();
    WithCallCursor(false, [](TVRDLocalCursor& cursor) {
        RefuseTransaction(cursor, 20183, "DeleteTable");
        cursor.DeleteTable(false);
    });
}

void TVRDTable::EmptyTable() {
    CheckInactive();
    CheckTableName();
    // No transaction check: emptying is what TRUNCATE does inside one.
    WithCallCursor(false, [](TVRDLocalCursor& cursor) { cursor.EmptyTable(); });
}

void TVRDTable::RenameTable(std::string_view newName) {
    CheckInactive();
    CheckTableName();
    // An own copy, so the name stays valid for both uses below even if newName views text that
    // changes during the call.
    const std::string name(newName);
    WithCallCursor(false, [&name](TVRDLocalCursor& cursor) {
        RefuseTransaction(cursor, 20181, "RenameTable");
        cursor.RenameTable(name);
    });
    // Reached only when the engine's rename succeeded; after a failure the dataset still names the
    // old table.
    SetTableName(name);
}

// ---------------------------------------------------------------- fields and indexes

void TVRDTable::RenameField(std::string_view oldName, std::string_view newName) {
    CheckInactive();
    const std::string from(oldName);
    const std::string to(newName);
    // Renaming a field works on the table's own open cursor, so the table is opened exclusively
    // for the call and always ends up closed, with its former exclusive setting.
    const bool wasExclusive = Exclusive();
    SetExclusive(true);
    // Set before Open, so that a failed open is cleaned up as well. The inner guard acts when this
    // one's body ends: the table is closed first and exclusive_ gets its old value afterwards.
    const TVRDScopeExit restore([&] {
        const TVRDScopeExit back([&] { exclusive_ = wasExclusive; });
        Close();
    });
    Open();
    RefuseTransaction(*Cursor(), 20179, "RenameField");
    Cursor()->RenameField(from, to);
}

// Runs an index change on the dataset's own cursor when the table is open, which then must be in
// browse mode, and otherwise on a temporary cursor that lives only for this call. The callback
// therefore must not keep the cursor.
template <typename F>
void TVRDTable::WithIndexCursor(F&& change) {
    SetDatabaseFlag(kFlagIndexDefs, true);
    const TVRDScopeExit release([this] { SetDatabaseFlag(kFlagIndexDefs, false); });
    std::unique_ptr<TVRDLocalCursor> temporary;
    TVRDLocalCursor* cursor = Cursor();
    if (Active()) {
        CheckBrowseMode();
        // The change reads the cursor's definitions again.
        ClearDirectReads();
    } else {
        // OpenEngineCursor returns a plain pointer; the ownership is taken here, so the cursor is
        // freed also when the change throws.
        temporary.reset(OpenEngineCursor());
        cursor = temporary.get();
    }
    change(*cursor);
    temporary.reset();
    // Makes the next Update of the framework's index list read the definitions again. It is not
    // reached when the change throws.
    IndexDefs().SetUpdated(false);
}

void TVRDTable::AddIndex(std::string_view name, std::string_view fields, TIndexOptions options,
                         std::string_view descFields, std::string_view caseInsFields) {
    // FillEngineIndexDef looks up each index column in FieldDefs, so the list must be current
    // before the definition is built.
    FieldDefs().Update();
    WithIndexCursor([&](TVRDLocalCursor& cursor) {
        if (Active()) CursorPosChanged();
        if (name.empty()) throw EVRDException(20046, "Invalid index name '%s'", {std::string(name)});
        if (fields.empty()) throw EVRDException(20047, "Cannot find index field '%s'", {std::string(fields)});
        RefuseTransaction(cursor, 20175, "AddIndex");
        TVRDIndexDef def;
        // No indexed lengths are passed, so each column gets the default length, and the index is
        // not marked temporary.
        FillEngineIndexDef(def, name, fields, FieldDefs(), {}, caseInsFields, descFields, false, options);
        cursor.InitFieldDefs();
        if (!cursor.LockTable(kIndexBuildLock, indexLockTries_, indexLockDelayMs_, true))
            throw EVRDException(20228, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                {TableName()});
        // Created only after the lock was obtained, so a refused lock is never released; a failing
        // AddIndex still gives it back.
        const TVRDScopeExit unlock([&cursor] { cursor.UnlockTable(kIndexBuildLock, false); });
        cursor.AddIndex(def);
    });
}

void TVRDTable::DeleteIndex(std::string_view name) {
    WithIndexCursor([name](TVRDLocalCursor& cursor) {
        RefuseTransaction(cursor, 20177, "DeleteIndex");
        cursor.InitFieldDefs();
        cursor.DeleteIndex(name);
    });
}

}  // namespace vrd
