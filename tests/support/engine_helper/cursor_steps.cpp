// The engine helper's steps on a local cursor: a database component opened
// multi-user on the file, one table open through a TVRDLocalCursor with the
// record buffers a dataset gives it, and one step per request:
//
//   dbopen PATH                    -> ok SLOT
//   dbclose
//   lcopen TABLE | lcclose
//   lcseek ID                      positions on the room -> ok | ok none
//   lcnew ID                       a new room ID in the buffer (post inserts it)
//   lcset FIELD VALUE|null         a field of the buffer, by name
//   lcget FIELD                    -> ok VALUE
//   lcedit | lcpost | lccancel | lcdelete
//                                  -> ok | code N [TEXT] (the cursor's
//                                  LastErrorCode and, for -8, its text)
//   lclock TYPE [FLAG] | lcunlock TYPE
//                                  a table lock of the cursor's table, one
//                                  try (FLAG 1 by default) -> ok 1 | ok 0
//   lcstart | lccommit | lcrollback  the component's transaction
//   hold MS                        sleeps MS milliseconds
//
// The cursor's lock retries come from the command line:
//   vrd_engine_helper cursor-retries E,ED,R,RD,P,PD,D,DD,B,BD
// (edit table lock, record lock, post, delete, BLOB open: tries and delay).

#include "tests/support/engine_helper/cursor_steps.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/values/variant.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "platform/data/component.h"

namespace vrd::test {

namespace {

int32_t FieldOf(TVRDLocalCursor& cursor, const std::string& name) {
    const int32_t field = cursor.FieldDefs.IndexOf(name);
    if (field < 0) throw EVRDException(99998, "No such field");
    return field;
}

}  // namespace

CursorSteps::CursorSteps() = default;

CursorSteps::~CursorSteps() {
    try {
        CloseTable();
        CloseDatabase();
    } catch (...) {
    }
}

bool CursorSteps::ParseRetries(const std::string& text) {
    std::istringstream in(text);
    int32_t v[10] = {};
    char comma = 0;
    for (int32_t i = 0; i < 10; ++i) {
        if (!(in >> v[i])) return false;
        if (i < 9 && !(in >> comma)) return false;
    }
    retries_ = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    return true;
}

TVRDLocalCursor& CursorSteps::Cursor() {
    if (!cursor_ || !cursor_->IsOpen()) throw EVRDException(99998, "No table is open");
    return *cursor_;
}

TVRDDatabase& CursorSteps::Database() {
    if (database_ == nullptr || !database_->Connected()) throw EVRDException(99998, "No database is open");
    return *database_;
}

std::string CursorSteps::Result() const {
    if (cursor_->LastErrorCode == 0) return "ok";
    std::string reply = "code " + std::to_string(cursor_->LastErrorCode);
    if (!cursor_->LastErrorText.empty()) reply += " " + cursor_->LastErrorText;
    return reply;
}

void CursorSteps::OpenDatabase(const std::string& path) {
    CloseDatabase();
    owner_ = std::make_unique<data::TComponent>(nullptr);
    database_ = data::MakeComponent<TVRDDatabase>(owner_.get());
    database_->SetDatabaseName("HELPER");
    database_->SetDatabaseFileName(path);
    database_->MultiUser = true;
    database_->SilentMode = true;
    database_->Open();
}

void CursorSteps::CloseDatabase() {
    CloseTable();
    database_ = nullptr;
    owner_.reset();
}

void CursorSteps::OpenTable(const std::string& name) {
    CloseTable();
    cursor_ = std::make_unique<TVRDLocalCursor>(Database().EngineSession(), name);
    cursor_->SetLockRetries(retries_);
    cursor_->OpenTable();
    cursor_->CurrentBuffer = cursor_->AllocRecordBuffer();
    cursor_->OldBuffer = cursor_->AllocRecordBuffer();
}

void CursorSteps::CloseTable() {
    if (!cursor_) return;
    if (cursor_->IsOpen()) {
        cursor_->FreeBlobStreams(false);
        cursor_->FreeRecordBuffer(cursor_->CurrentBuffer);
        cursor_->FreeRecordBuffer(cursor_->OldBuffer);
    }
    cursor_.reset();
}

std::string CursorSteps::Seek(int64_t id) {
    TVRDLocalCursor& c = Cursor();
    const int32_t field = FieldOf(c, "ID");
    c.GotoBegin();
    while (c.GetRecord(kNavNext) == kNavFound) {
        TVRDVariant v;
        c.GetFieldValue(v, field, true);
        if (v.IsNull()) continue;
        v.ConvertTo(BaseType::LargeInt);
        if (v.GetAsLargeInt() == id) return "ok";
    }
    return "ok none";
}

void CursorSteps::SetField(const std::string& name, const std::string& value) {
    TVRDLocalCursor& c = Cursor();
    const int32_t field = FieldOf(c, name);
    if (value == "null") {
        SetFieldNull(c.CurrentBuffer, field, true);
        return;
    }
    TVRDVariant v(BaseType::String);
    v.SetAsString(value);
    c.SetFieldValue(v, field, nullptr, true);
}

std::string CursorSteps::GetField(const std::string& name) {
    TVRDLocalCursor& c = Cursor();
    TVRDVariant v;
    c.GetFieldValue(v, FieldOf(c, name), true);
    return v.IsNull() ? "null" : v.GetAsString();
}

bool CursorSteps::Run(const std::string& name, std::istringstream& in, std::string& reply) {
    if (name == "dbopen") {
        std::string path;
        in >> path;
        OpenDatabase(path);
        reply = "ok " + std::to_string(database_->EngineSession()->SessionId);
    } else if (name == "dbclose") {
        CloseDatabase();
        reply = "ok";
    } else if (name == "lcopen") {
        std::string table;
        in >> table;
        OpenTable(table);
        reply = "ok";
    } else if (name == "lcclose") {
        CloseTable();
        reply = "ok";
    } else if (name == "lcseek") {
        int64_t id = 0;
        in >> id;
        reply = Seek(id);
    } else if (name == "lcnew") {
        int64_t id = 0;
        in >> id;
        TVRDLocalCursor& c = Cursor();
        c.InitRecord(c.CurrentBuffer, true);
        c.BeginInsert();
        for (const char* field : {"ID", "CODE"}) SetField(field, std::to_string(id));
        SetField("NAME", "Quarto " + std::to_string(id));
        reply = "ok";
    } else if (name == "lcset") {
        std::string field, value;
        in >> field;
        std::getline(in >> std::ws, value);
        SetField(field, value);
        reply = "ok";
    } else if (name == "lcget") {
        std::string field;
        in >> field;
        reply = "ok " + GetField(field);
    } else if (name == "lcedit") {
        TVRDLocalCursor& c = Cursor();
        std::memcpy(c.OldBuffer, c.CurrentBuffer, static_cast<size_t>(c.RecordBufferSize));
        c.EditRecord();
        reply = Result();
    } else if (name == "lcpost") {
        Cursor().PostRecord();
        reply = Result();
    } else if (name == "lccancel") {
        Cursor().CancelRecord();
        reply = Result();
    } else if (name == "lcdelete") {
        Cursor().DeleteRecord();
        reply = Result();
    } else if (name == "lclock" || name == "lcunlock") {
        int32_t type = 0, flag = 1;
        in >> type;
        if (!(in >> flag)) flag = 1;
        const bool done =
            name == "lclock" ? Cursor().LockTable(type, 1, 0, flag != 0) : Cursor().UnlockTable(type, false);
        reply = done ? "ok 1" : "ok 0";
    } else if (name == "lcstart") {
        Database().StartTransaction();
        reply = "ok";
    } else if (name == "lccommit") {
        Database().Commit();
        reply = "ok";
    } else if (name == "lcrollback") {
        Database().Rollback();
        reply = "ok";
    } else if (name == "hold") {
        int32_t ms = 0;
        in >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        reply = "ok";
    } else {
        return false;
    }
    return true;
}

}  // namespace vrd::test
