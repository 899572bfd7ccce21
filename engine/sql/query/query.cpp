#include "engine/sql/query/query.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/sqltext/sql_params.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/cursor/scope_guard.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/session/database.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/sql_text.h"

namespace vrd {

using data::TDataSet;
using data::TField;

// ---------------------------------------------------------------- data link

TDataSet* TVRDQueryDataLink::GetDetailDataSet() { return &query_; }

void TVRDQueryDataLink::ActiveChanged() {
    if (query_.Active()) query_.RefreshParams();
}

void TVRDQueryDataLink::RecordChanged(TField* field) {
    if (field == nullptr && query_.Active()) query_.RefreshParams();
}

void TVRDQueryDataLink::CheckBrowseMode() {
    if (query_.Active()) query_.CheckBrowseMode();
}

// ---------------------------------------------------------------- query

TVRDQuery::TVRDQuery(data::TComponent* owner) : TVRDDataSet(owner) {}

TVRDQuery::~TVRDQuery() {
    try {
        DisconnectDataSet();
    } catch (...) {
    }
    dataLink_.SetDataSource(nullptr);
}

void TVRDQuery::SetSQL(std::vector<std::string> lines) {
    if (lines == sql_) return;
    DisconnectDataSet();
    sql_ = std::move(lines);
    QueryChanged();
}

void TVRDQuery::SetSQLText(std::string_view text) {
    std::vector<std::string> lines;
    if (!text.empty()) {
        std::string line;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                lines.push_back(std::move(line));
                line.clear();
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                continue;
            }
            line += c;
        }
        lines.push_back(std::move(line));
    }
    SetSQL(std::move(lines));
}

std::string TVRDQuery::SQLText() const {
    std::string text;
    for (size_t i = 0; i < sql_.size(); ++i) {
        if (i > 0) text += '\n';
        text += sql_[i];
    }
    return text;
}

void TVRDQuery::QueryChanged() {
    const std::string text = SQLText();
    if (IsLoading()) {
        data::TParams scratch;
        parsedText_ = scratch.ParseSQL(text, false);
        return;
    }
    DisconnectDataSet();
    if (ParamCheck) {
        data::TParams fresh;
        parsedText_ = fresh.ParseSQL(text, true);
        fresh.AssignValues(params_);
        params_.Assign(fresh);
    } else {
        parsedText_ = text;
    }
    DataEvent(data::dePropertyChange, nullptr);
}

void TVRDQuery::SetDatabaseName(std::string_view name) {
    if (name != DatabaseName() && !IsLoading()) {
        CheckInactive();
        Unprepare();
    }
    TVRDDataSet::SetDatabaseName(name);
}

void TVRDQuery::SetSessionName(std::string_view name) {
    if (name != SessionName()) {
        CheckInactive();
        Unprepare();
    }
    TVRDDataSet::SetSessionName(name);
}

void TVRDQuery::SetInMemory(bool value) {
    if (value != InMemory()) {
        CheckInactive();
        Unprepare();
    }
    TVRDDataSet::SetInMemory(value);
}

void TVRDQuery::SetDataSource(data::TDataSource* source) {
    if (source != nullptr && source->IsLinkedTo(this)) data::DatabaseError("Circular datalinks are not allowed");
    dataLink_.SetDataSource(source);
}

int32_t TVRDQuery::RowsAffected() const {
    if (prepared_ && processor_ != nullptr) return static_cast<int32_t>(processor_->RowsAffected);
    return savedRowsAffected_;
}

// ---------------------------------------------------------------- preparing

void TVRDQuery::SetPrepare(bool value) {
    if (Cursor() != nullptr) {
        if (value) throw EVRDException(30141, "Cannot perform this operation on an open dataset");
        // The processor owns the result cursor.
        SetCursor(nullptr);
        SetExternalCursor(nullptr);
    }
    if (value == prepared_) return;
    if (value) {
        savedRowsAffected_ = -1;
        noResult_ = true;
        const std::string text = SQLText();
        if (text.size() < 2) throw EVRDException(30142, "No SQL statement available");
        auto processor = std::make_unique<TVRDSQLProcessor>(this);
        processor->RequestLive = RequestLive;
        processor->LockTries = lockTries_;
        processor->LockDelayMs = lockDelayMs_;
        processor->SetSQLText(text);
        processor_ = std::move(processor);
    } else {
        if (noResult_ && processor_ != nullptr) savedRowsAffected_ = static_cast<int32_t>(processor_->RowsAffected);
        processor_.reset();
    }
    prepared_ = value;
}

void TVRDQuery::Prepare() {
    const bool held = HasDatabaseFlag(kFlagPrepared);
    SetDatabaseFlag(kFlagPrepared, true);
    try {
        SetPrepare(true);
    } catch (...) {
        if (!held) SetDatabaseFlag(kFlagPrepared, false);
        throw;
    }
}

void TVRDQuery::Unprepare() {
    SetPrepare(false);
    SetDatabaseFlag(kFlagPrepared, false);
}

void TVRDQuery::DisconnectDataSet() {
    TVRDDataSet::DisconnectDataSet();
    Unprepare();
}

void TVRDQuery::SetDatabaseFlag(int32_t flag, bool value) {
    if (!value && HasDatabaseFlag(flag) && (DatabaseFlags() & ~(1u << flag)) == 0) SetPrepare(false);
    TVRDDataSet::SetDatabaseFlag(flag, value);
}

// ---------------------------------------------------------------- running

TVRDLocalCursor* TVRDQuery::ExecuteStatements(bool open) {
    // A list without lines has a code of its own; a text too short to hold
    // a statement (30142) is found while preparing.
    if (sql_.empty()) throw EVRDException(20034, "No SQL statement available");
    SetPrepare(true);
    if (GetDataSource() != nullptr) SetParamsFromCursor();
    TVRDLocalCursor* result = nullptr;
    try {
        result = RunProcessor(open);
    } catch (...) {
        // A query kept prepared holds nothing of a failed run.
        processor_->ReleaseResult();
        throw;
    }
    noResult_ = result == nullptr;
    return result;
}

namespace {

// The type TVRDVariant::SetAsVariant gives a value of this kind when the
// value has a block of fixed size; None for the rest.
vrd::BaseType FixedBlockType(rtl::TVarType kind) {
    switch (kind) {
        case rtl::varSmallint: return vrd::BaseType::SmallInt;
        case rtl::varInteger: return vrd::BaseType::Integer;
        case rtl::varSingle: return vrd::BaseType::Single;
        case rtl::varDouble: return vrd::BaseType::Float;
        case rtl::varCurrency: return vrd::BaseType::Currency;
        case rtl::varDate: return vrd::BaseType::DateTime;
        case rtl::varBoolean: return vrd::BaseType::Logical;
        case rtl::varShortInt: return vrd::BaseType::ShortInt;
        case rtl::varByte: return vrd::BaseType::Byte;
        case rtl::varWord: return vrd::BaseType::Word;
        case rtl::varLongWord: return vrd::BaseType::Cardinal;
        case rtl::varInt64: return vrd::BaseType::LargeInt;
        default: return vrd::BaseType::None;
    }
}

// The parameter types PassParams hands over otherwise than by their value.
bool IsSpeciallyPassed(rtl::TFieldType type) {
    return type == rtl::ftTime || type == rtl::ftBlob || type == rtl::ftGraphic || type == rtl::ftMemo ||
           type == rtl::ftFmtMemo;
}

// Runs read with the cursor's reads going to a buffer of their own, then
// puts the cursor back on the row it stood on as it stood: the dataset's
// buffer keeps that row.
template <typename Read>
void ReadAheadOfRow(TVRDLocalCursor* cursor, Read&& read) {
    uint8_t* const shown = cursor->CurrentBuffer;
    const bool beforeFirst = cursor->BeforeFirst;
    const bool afterLast = cursor->AfterLast;
    const TVRDRecordId at = cursor->CurrentRecordId;
    uint8_t* ahead = cursor->AllocRecordBuffer();
    const TVRDScopeExit restore([&] {
        cursor->CurrentBuffer = shown;
        cursor->BeforeFirst = beforeFirst;
        cursor->AfterLast = afterLast;
        cursor->CurrentRecordId = at;
        cursor->FreeRecordBuffer(ahead);
    });
    cursor->CurrentBuffer = ahead;
    read(ahead);
}

// Whether a cursor that read rows of its set forward from its start, each
// under one lock, has read them all: its set, built and current at the
// table's change counter, is what its reads answer from, one record each,
// so once they were as many as it holds the next read finds none (a key
// of a non-unique index is mostly one row).
bool ReadWholeSet(const TVRDLocalCursor* cursor, size_t read) {
    const TVRDRecordBitmap* set = cursor->RecordBitmap.get();
    return cursor->IsFiltering() && set != nullptr && set->IsBuilt() && !set->IsOutdated() &&
           set->GetCount() == static_cast<int64_t>(read);
}

}  // namespace

void TVRDQuery::PassParams() {
    TVRDSQLParams& target = processor_->Params();
    if (params_.Count() == 0) return;
    // The list of the last run serves again when it names the same
    // parameters in the same order (every run of a prepared query): each
    // entry takes its new value, as a new one would, without the list made
    // anew.
    bool same = target.GetCount() == params_.Count();
    for (int i = 0; same && i < params_.Count(); ++i) same = target.GetParam(i)->Name == params_[i].Name();
    if (!same) {
        target.Clear();
        for (int i = 0; i < params_.Count(); ++i) target.AddParam()->Name = params_[i].Name();
    }
    for (int i = 0; i < params_.Count(); ++i) {
        const data::TParam& param = params_[i];
        TVRDSQLParam& entry = *target.GetParam(i);
        // A number of the same kind as last run's goes over the old one in
        // its block: what a cleared entry would get, without a new block.
        const vrd::BaseType fixed = param.IsNull() || IsSpeciallyPassed(param.DataType())
                                        ? vrd::BaseType::None
                                        : FixedBlockType(param.Value().VarType());
        if (fixed != vrd::BaseType::None && entry.BaseType() == fixed) {
            entry.SetAsVariant(param.Value());
            continue;
        }
        // A text after a text: the entry's block takes it when the length is
        // the same, as a cleared entry would get it otherwise.
        if (param.DataType() == rtl::ftString && param.Value().VarType() == rtl::varString &&
            entry.BaseType() == vrd::BaseType::String) {
            entry.SetAsString(param.Value().AsString());
            continue;
        }
        entry.Clear();
        if (param.DataType() != rtl::ftUnknown) {
            entry.SetNull();
            if (param.IsNull()) entry.SetDataType(DataTypeToBaseType(FieldTypeToDataType(param.DataType())));
        }
        if (param.IsNull()) continue;
        switch (param.DataType()) {
            case rtl::ftTime:
                entry.SetAsTime(param.AsDateTime());
                break;
            case rtl::ftBlob:
            case rtl::ftGraphic: {
                // The bytes whole: a BLOB may hold zero bytes, where a text
                // would end. The value carries one byte past its data, as a
                // text its terminator.
                std::string bytes = param.AsString();
                bytes.push_back('\0');
                entry.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, BaseType::Blob);
                break;
            }
            case rtl::ftMemo:
            case rtl::ftFmtMemo:
                entry.SetDataType(BaseType::String);
                entry.SetAsString(param.AsString());
                break;
            default:
                entry.SetAsVariant(param.Value());
                break;
        }
    }
}

TVRDLocalCursor* TVRDQuery::RunProcessor(bool open) {
    ForgetLiveRows();
    PassParams();
    if (!open) {
        processor_->HoldResultLock = false;
        processor_->ExecSQL();
        return nullptr;
    }
    processor_->HoldResultLock = true;
    TVRDLocalCursor* cursor = ExactTypeFirstCast<TVRDLocalCursor>(processor_->Open());
    SetExternalCursor(cursor);
    TVRDDatabase* database = Database();
    SetReadOnly(processor_->ReadOnlyResult || (database != nullptr && database->ReadOnly()));
    return cursor;
}

TVRDLocalCursor* TVRDQuery::CreateEngineCursor() {
    TVRDDatabase* database = Database();
    bool savedSilent = false;
    if (database != nullptr) {
        savedSilent = database->SilentMode;
        database->SilentMode = true;
    }
    const TVRDScopeExit restore([&] {
        if (database != nullptr) database->SilentMode = savedSilent;
    });
    if (ExternalCursor() != nullptr) return ExternalCursor();
    return ExecuteStatements(true);
}

data::TGetResult TVRDQuery::GetRecord(uint8_t* buffer, data::TGetMode mode, bool doCheck) {
    if (processor_ == nullptr) return TVRDDataSet::GetRecord(buffer, mode, doCheck);
    TVRDLocalCursor* cursor = Cursor();
    // Nothing of the dataset's own (a filter, a range) narrows the rows.
    const bool plain = cursor != nullptr && !Filtered() && cursor->FilterExpression1 == nullptr &&
                       cursor->FilterCallback == nullptr && !cursor->HasRange();
    const std::vector<uint8_t>* rows = processor_->KeptResultRow();
    const auto size = static_cast<size_t>(cursor != nullptr ? cursor->RecordBufferSize : 0);
    if (rows != nullptr && plain && size > 0 && rows->size() % size == 0) {
        // The result of a key's rows is the rows the first read found (or
        // none), as a copy of them would be: moving over them reads no
        // table.
        const size_t count = rows->size() / size;
        const bool onRow = !cursor->BeforeFirst && !cursor->AfterLast;
        // The kept row the cursor is on (count: none of them).
        size_t at = count;
        if (onRow) {
            const auto idAt = [&](size_t k) { return cursor->GetBufferRecordId(rows->data() + k * size); };
            if (keptRowAt_ < count && idAt(keptRowAt_) == cursor->CurrentRecordId) {
                at = keptRowAt_;
            } else {
                for (size_t k = 0; k < count && at == count; ++k)
                    if (idAt(k) == cursor->CurrentRecordId) at = k;
            }
        }
        // On a row that is not one of them (moved there by other means),
        // the table answers.
        if (onRow && at == count) return TVRDDataSet::GetRecord(buffer, mode, doCheck);
        size_t show = count;
        if (mode == data::gmNext) {
            if (cursor->BeforeFirst) show = 0;
            else if (onRow) show = at + 1;
        } else if (mode == data::gmPrior) {
            if (cursor->AfterLast) show = count - 1;  // none when count is 0
            else if (onRow && at > 0) show = at - 1;
        } else {
            if (!onRow) return TVRDDataSet::GetRecord(buffer, mode, doCheck);
            show = at;
        }
        if (show >= count) {
            cursor->BeforeFirst = mode == data::gmPrior;
            cursor->AfterLast = mode == data::gmNext;
            return mode == data::gmNext ? data::grEOF : data::grBOF;
        }
        keptRowAt_ = show;
        return ShowRow(buffer, rows->data() + show * size, size);
    }
    if (liveKeyRowKnown_ && plain && (mode == data::gmNext || mode == data::gmPrior) && !cursor->BeforeFirst &&
        !cursor->AfterLast && cursor->CurrentRecordId == liveKeyRecord_) {
        cursor->BeforeFirst = mode == data::gmPrior;
        cursor->AfterLast = mode == data::gmNext;
        return mode == data::gmNext ? data::grEOF : data::grBOF;
    }
    if (liveOnlyKnown_ && plain && (mode == data::gmNext || mode == data::gmPrior) && !cursor->BeforeFirst &&
        !cursor->AfterLast && cursor->CurrentRecordId == liveOnlyRecord_) {
        TVRDDiskTableData* table = cursor->DiskTable();
        if (table != nullptr && table->StateUnchangedSince(cursor, liveFirstMark_)) {
            cursor->BeforeFirst = mode == data::gmPrior;
            cursor->AfterLast = mode == data::gmNext;
            return mode == data::gmNext ? data::grEOF : data::grBOF;
        }
        // Changed: the table is read again, from the row the cursor is on.
        liveOnlyKnown_ = false;
    }
    if (liveFirstKnown_ && plain && mode == data::gmNext && cursor->BeforeFirst &&
        (liveFirstRow_.empty() || liveFirstRow_.size() == static_cast<size_t>(cursor->RecordBufferSize))) {
        TVRDDiskTableData* table = cursor->DiskTable();
        if (table != nullptr && table->StateUnchangedSince(cursor, liveFirstMark_)) {
            if (!liveFirstRow_.empty()) return ShowRow(buffer, liveFirstRow_.data(), liveFirstRow_.size());
            cursor->BeforeFirst = false;
            cursor->AfterLast = true;
            return data::grEOF;
        }
        // Changed: every later read from the start reads the table.
        liveFirstKnown_ = false;
    }
    if (!processor_->HoldsResultLock()) return TVRDDataSet::GetRecord(buffer, mode, doCheck);
    const bool first = plain && mode == data::gmNext && cursor->BeforeFirst;
    const bool keepRow = first && processor_->ResultIsOneKeyRow();
    const bool liveKey = first && processor_->ResultIsLiveOneKey();
    const bool liveFirst = first && processor_->ResultIsLiveBytes() && cursor->DiskTable() != nullptr;
    data::TGetResult result = data::grError;
    try {
        result = TVRDDataSet::GetRecord(buffer, mode, doCheck);
        if (keepRow && result == data::grOK && processor_->ResultMayHoldManyRows()) {
            // Every row of the key under the same lock, as a copy of them
            // would have been made.
            processor_->KeepResultRow(buffer, static_cast<size_t>(cursor->RecordBufferSize));
            keptRowAt_ = 0;
            try {
                ReadOnIntoKeptRows();
            } catch (...) {
                processor_->ForgetResultRows();
                throw;
            }
        }
        if (liveFirst && (result == data::grOK || result == data::grEOF)) {
            MarkLiveFirst(buffer, result == data::grOK);
            // A key that may repeat: whether the row found is the only one
            // is learnt now, while the lock is held, so that the usual read
            // of what follows it costs no lock of its own.
            if (result == data::grOK && liveFirstKnown_ && !liveKey) LookPastFirst();
        }
    } catch (...) {
        // The read's own failure passes on; the lock goes with the result.
        try {
            processor_->ReleaseResultLock();
        } catch (...) {
        }
        throw;
    }
    processor_->ReleaseResultLock();
    if (liveKey && result == data::grOK) {
        liveKeyRowKnown_ = true;
        liveKeyRecord_ = cursor->CurrentRecordId;
    }
    if (keepRow && (result == data::grOK || result == data::grEOF) && processor_->KeptResultRow() == nullptr) {
        keptRowAt_ = 0;
        processor_->KeepResultRow(result == data::grOK ? buffer : nullptr, static_cast<size_t>(cursor->RecordBufferSize));
    }
    return result;
}

void TVRDQuery::ReadOnIntoKeptRows() {
    TVRDLocalCursor* cursor = Cursor();
    const auto size = static_cast<size_t>(cursor->RecordBufferSize);
    const std::vector<uint8_t>& kept = *processor_->KeptResultRow();
    if (ReadWholeSet(cursor, kept.size() / size)) return;
    ReadAheadOfRow(cursor, [&](uint8_t* ahead) {
        for (;;) {
            if (ReadWholeSet(cursor, kept.size() / size)) return;
            const uint8_t read = cursor->GetRecord(static_cast<uint8_t>(data::gmNext));
            if (read == kNavAfterLast) return;
            if (read != kNavFound) throw EVRDException(10026, "Cannot retrieve record");
            ahead[BookmarkOffset() + kRecordIdSize] = static_cast<uint8_t>(data::bfCurrent);
            processor_->AddResultRow(ahead, size);
        }
    });
}

int64_t TVRDQuery::GetRecordCount() {
    TVRDLocalCursor* cursor = Active() ? Cursor() : nullptr;
    const std::vector<uint8_t>* rows = processor_ != nullptr ? processor_->KeptResultRow() : nullptr;
    // The rows kept for the result are all of it, as a copy's would be.
    if (rows != nullptr && cursor != nullptr && cursor->RecordBufferSize > 0 && !Filtered() &&
        cursor->FilterExpression1 == nullptr && cursor->FilterCallback == nullptr && !cursor->HasRange() &&
        rows->size() % static_cast<size_t>(cursor->RecordBufferSize) == 0)
        return static_cast<int64_t>(rows->size() / static_cast<size_t>(cursor->RecordBufferSize));
    return TVRDDataSet::GetRecordCount();
}

data::TGetResult TVRDQuery::ShowRow(uint8_t* buffer, const uint8_t* row, size_t size) {
    TVRDLocalCursor* cursor = Cursor();
    std::memcpy(buffer, row, size);
    cursor->CurrentBuffer = buffer;
    cursor->CurrentRecordId = cursor->GetBufferRecordId(buffer);
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return data::grOK;
}

void TVRDQuery::MarkLiveFirst(const uint8_t* buffer, bool found) {
    TVRDLocalCursor* cursor = Cursor();
    liveFirstKnown_ = false;
    const auto size = static_cast<size_t>(cursor->RecordBufferSize);
    if (found) {
        liveFirstRow_.assign(buffer, buffer + size);
    } else {
        liveFirstRow_.clear();
    }
    try {
        liveFirstKnown_ = size > 0 && cursor->DiskTable()->MarkState(cursor, liveFirstMark_);
    } catch (...) {
        // Without a mark every read goes to the table.
    }
}

void TVRDQuery::LookPastFirst() noexcept {
    TVRDLocalCursor* cursor = Cursor();
    const TVRDRecordId first = cursor->CurrentRecordId;
    if (ReadWholeSet(cursor, 1)) {
        liveOnlyKnown_ = true;
        liveOnlyRecord_ = first;
        return;
    }
    try {
        ReadAheadOfRow(cursor, [&](uint8_t* /*ahead*/) {
            if (cursor->GetRecord(static_cast<uint8_t>(data::gmNext)) == kNavAfterLast) {
                liveOnlyKnown_ = true;
                liveOnlyRecord_ = first;
            }
        });
    } catch (...) {
        // Not known: what follows the row is read from the table.
    }
}

void TVRDQuery::ForgetLiveRows() {
    liveKeyRowKnown_ = false;
    liveFirstKnown_ = false;
    liveOnlyKnown_ = false;
}

void TVRDQuery::InternalInsert() {
    ForgetLiveRows();
    TVRDDataSet::InternalInsert();
}

void TVRDQuery::InternalPost() {
    ForgetLiveRows();
    TVRDDataSet::InternalPost();
}

void TVRDQuery::InternalAddRecord(uint8_t* buffer, bool append) {
    ForgetLiveRows();
    TVRDDataSet::InternalAddRecord(buffer, append);
}

void TVRDQuery::InternalDelete() {
    ForgetLiveRows();
    TVRDDataSet::InternalDelete();
}

void TVRDQuery::DestroyEngineCursor() {
    ForgetLiveRows();
    TVRDDataSet::DestroyEngineCursor();
    if (processor_ != nullptr) processor_->ReleaseResult();
}

void TVRDQuery::ExecSQL() {
    CheckInactive();
    SetDatabaseFlag(kFlagExecSQL, true);
    RunThenExit([this] { ExecuteStatements(false); },
                [this] {
                    if (processor_ != nullptr) processor_->ReleaseResult();
                    SetDatabaseFlag(kFlagExecSQL, false);
                });
}

// ---------------------------------------------------------------- master and parameters

void TVRDQuery::RefreshParams() {
    DisableControls();
    const TVRDScopeExit enable([this] { EnableControls(); });
    data::TDataSource* source = GetDataSource();
    if (source == nullptr || source->DataSet() == nullptr) return;
    TDataSet& master = *source->DataSet();
    if (master.Active() && master.State() != data::dsSetKey) {
        Close();
        Open();
    }
}

void TVRDQuery::SetParamsFromCursor() {
    data::TDataSource* source = GetDataSource();
    if (source == nullptr || source->DataSet() == nullptr) return;
    TDataSet& master = *source->DataSet();
    master.FieldDefs().Update();
    for (int i = 0; i < params_.Count(); ++i) {
        data::TParam& param = params_[i];
        if (param.Bound()) continue;
        param.AssignField(master.FieldByName(param.Name()));
        param.SetBound(false);
        if (param.IsNull()) param.SetDataType(rtl::ftInteger);
    }
}

void TVRDQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    data::TDataSource* source = GetDataSource();
    if (source == nullptr || source->DataSet() == nullptr) return;
    for (int i = 0; i < params_.Count(); ++i) {
        TField* master = source->DataSet()->FindField(params_[i].Name());
        if (master == nullptr) continue;
        masterFields.push_back(master);
        if (TField* detail = FindField(params_[i].Name())) detailFields.push_back(detail);
    }
}

bool TVRDQuery::KeepsDefinitionsAtClose() {
    keptDefinitionsRun_ = 0;
    keptDefinitionsCursor_ = Cursor();
    if (processor_ == nullptr || keptDefinitionsCursor_ == nullptr || !processor_->KeepsResult()) return false;
    keptDefinitionsRun_ = processor_->ResultRun();
    return keptDefinitionsRun_ != 0;
}

void TVRDQuery::InternalInitFieldDefs() {
    TVRDLocalCursor* cursor = Cursor();
    // The run of the kept result the last close kept the definitions for:
    // the same cursor, whose table's definitions that run found unchanged.
    if (cursor != nullptr && processor_ != nullptr && keptDefinitionsRun_ != 0 &&
        processor_->ResultRun() == keptDefinitionsRun_ && cursor == keptDefinitionsCursor_ && ReuseKeptDefinitions())
        return;
    keptDefinitionsRun_ = 0;
    DropKeptDefinitions();
    if (cursor == nullptr) {
        TVRDDataSet::InternalInitFieldDefs();
        return;
    }
    const bool kept = cursor->ProjectionKept;
    cursor->ProjectionKept = true;
    const TVRDScopeExit restore([cursor, kept] { cursor->ProjectionKept = kept; });
    TVRDDataSet::InternalInitFieldDefs();
}

void TVRDQuery::InternalRefresh() {
    if (!Active()) return;
    if (ReadOnly()) {
        Close();
        Open();
        return;
    }
    TVRDDataSet::InternalRefresh();
}

// ---------------------------------------------------------------- provider support

void TVRDQuery::PSSetParams(const data::TParams& params) {
    if (params.Count() == 0) return;
    params_.Assign(params);
    Close();
}

void TVRDQuery::PSSetCommandText(const std::string& text) {
    if (!text.empty()) SetSQLText(text);
}

std::string TVRDQuery::PSGetTableName() { return data::GetTableNameFromSQL(SQLText()); }

std::unique_ptr<data::TIndexDef> TVRDQuery::PSGetDefaultOrder() {
    std::unique_ptr<data::TIndexDef> order = TVRDDataSet::PSGetDefaultOrder();
    if (order == nullptr) order = data::GetIndexForOrderBy(SQLText(), *this);
    return order;
}

}  // namespace vrd
