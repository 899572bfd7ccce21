/*
 * Keeps a table's index definitions and carries each record change to the indexes made from them.
 * Index objects are opened on demand by object ID, stay in openIndexes_ and are found there by
 * later calls. InsertKeys, UpdateKeys and DeleteKeysOfStored walk the definitions in list order
 * and move each one's ChangeCount, which RefreshTemporaryIndexes compares with the record
 * manager's counter to find temporary indexes that must be rebuilt. An update takes two UpdateKeys
 * calls, the remove phase first. Between BeginDeleteBatch and EndDeleteBatch, one session's
 * deletes may be gathered per index and taken out together.
 */
#include "engine/core/table/index_manager.h"

#include <algorithm>
#include <span>
#include <utility>

#include "engine/core/table/btree_record_index.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/database_data.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "engine/core/base/unique_name.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// An item of the manager's own definition list, which holds index
// definitions only.
TVRDIndexDef& AsIndexDef(const std::unique_ptr<TVRDMetaObjectDef>& item) {
    return static_cast<TVRDIndexDef&>(*item);
}

}  // namespace

TVRDBaseIndexManager::TVRDBaseIndexManager(TVRDTableData* tableData, TVRDPageManager* temporaryPageManager)
    : tableData_(tableData),
      tablePageManager_(tableData != nullptr ? tableData->GetPageManager() : nullptr),
      temporaryPageManager_(temporaryPageManager) {}

TVRDBaseIndexManager::~TVRDBaseIndexManager() {
    // First one first, as they were opened.
    while (!openIndexes_.empty()) openIndexes_.erase(openIndexes_.begin());
}

void TVRDBaseIndexManager::LoadMetadata(rtl::TStream& stream) { indexDefs_.LoadFromStream(stream); }

void TVRDBaseIndexManager::SaveMetadata(rtl::TStream& stream) { indexDefs_.SaveToStream(stream); }

void TVRDBaseIndexManager::SetIndexDefs(const TVRDIndexDefs& definitions) { indexDefs_.Assign(definitions); }

TVRDPageManager* TVRDBaseIndexManager::GetIndexPageManager(const TVRDIndexDef& definition) const {
    if (definition.Temporary) return temporaryPageManager_;
    // The table's page manager may be set after this manager was made.
    return tableData_ != nullptr ? tableData_->GetPageManager() : tablePageManager_;
}

int32_t TVRDBaseIndexManager::FindIndex(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                                        const TVRDFieldDefs& fieldDefs, int32_t sessionId,
                                        const TStringList& descendingFields) {
    // Callers read the result as an object ID, with -1 for no match: FindOrCreateIndex returns it
    // in the same place as the ID of a new index.
    return indexDefs_.FindIndexForFields(&fieldNames, &descendingFields, &fieldDefs, sessionId,
                                         &caseInsensitiveFields);
}

bool TVRDBaseIndexManager::IndexExists(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                                       const TVRDFieldDefs& fieldDefs, int32_t sessionId,
                                       const TStringList& descendingFields) {
    return FindIndex(fieldNames, caseInsensitiveFields, fieldDefs, sessionId, descendingFields) != -1;
}

TVRDIndexDef* TVRDBaseIndexManager::FindDefinition(int32_t objectId) const {
    return static_cast<TVRDIndexDef*>(indexDefs_.FindByObjectId(objectId));
}

TVRDIndex* TVRDBaseIndexManager::FindOpenIndex(int32_t objectId) const {
    for (const auto& index : openIndexes_)
        if (index->GetDefinition() != nullptr && index->GetDefinition()->ObjectId == objectId) return index.get();
    return nullptr;
}

std::unique_ptr<TVRDIndex> TVRDBaseIndexManager::NewIndex() { return std::make_unique<TVRDBTreeRecordIndex>(this); }

// Does not look for an index that is already open, so a direct call could list the same ID twice;
// GetIndex looks first. The new object joins the list only after it has opened, so a failed open
// leaves nothing behind. The list owns it, and the returned pointer holds until CloseIndex, since
// growth of the vector moves the owning pointers and not the objects.
TVRDIndex* TVRDBaseIndexManager::OpenIndex(int32_t objectId) {
    const TVRDIndexDef* definition = FindDefinition(objectId);
    if (definition == nullptr) throw EVRDException(20018, "Index not found");
    std::unique_ptr<TVRDIndex> index = NewIndex();
    index->OpenIndex(*definition);
    openIndexes_.push_back(std::move(index));
    return openIndexes_.back().get();
}

TVRDIndex* TVRDBaseIndexManager::GetIndex(int32_t objectId) {
    TVRDIndex* index = FindOpenIndex(objectId);
    return index != nullptr ? index : OpenIndex(objectId);
}

// Destroys the index object, so pointers GetIndex gave out for this ID end here. An ID that is not
// open is passed over.
void TVRDBaseIndexManager::CloseIndex(int32_t objectId) {
    for (auto it = openIndexes_.begin(); it != openIndexes_.end(); ++it) {
        if ((*it)->GetDefinition() != nullptr && (*it)->GetDefinition()->ObjectId == objectId) {
            openIndexes_.erase(it);
            return;
        }
    }
}

void TVRDBaseIndexManager::BuildIndex(TVRDCursor* cursor, TVRDIndexDef& definition) {
    const int32_t objectId = definition.ObjectId;
    // This object is used for the build alone and never enters openIndexes_.
    std::unique_ptr<TVRDIndex> index = NewIndex();
    try {
        index->CreateIndex(cursor, definition);
    } catch (...) {
        // No half-made definition stays behind.
        const int32_t position = indexDefs_.IndexOfObjectId(objectId);
        // From CreateIndexes the definition is the list's own item, so it must not be touched
        // after this.
        if (position != -1) indexDefs_.Delete(position);
        throw;
    }
    TVRDIndexDef* listed = FindDefinition(objectId);
    // CreateIndex may fill in the definition it is given. AddIndex passes the caller's object, so
    // the listed copy has to take over the result; from CreateIndexes both are one object and
    // there is nothing to copy.
    if (listed != nullptr && listed != &definition) listed->Assign(definition);
    // The index object goes; it is opened again on demand.
}

// Stops at the first failure: BuildIndex has then removed the failed definition, the ones before
// it are built and the ones after it are not.
void TVRDBaseIndexManager::CreateIndexes(TVRDCursor* cursor) {
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) BuildIndex(cursor, *indexDefs_.GetIndexDef(i));
}

int32_t TVRDBaseIndexManager::AddIndex(TVRDCursor* cursor, TVRDIndexDef& definition) {
    // Set before the copy is made, so the caller's definition and the listed one share the ID by
    // which BuildIndex finds the listed one, to update it or to remove it on failure.
    definition.ObjectId = tableData_->GetDatabaseData()->NextObjectId();
    auto copy = std::make_unique<TVRDIndexDef>();
    copy->Assign(definition);
    indexDefs_.InternalAdd(std::move(copy));
    BuildIndex(cursor, definition);
    return definition.ObjectId;
}

int32_t TVRDBaseIndexManager::CreateTemporaryIndex(TVRDCursor* cursor, const TStringList& fieldNames,
                                                   const TStringList& descendingFields,
                                                   const TStringList& caseInsensitiveFields) {
    TVRDIndexDef definition;
    std::string name;
    do {
        name = GenerateUniqueName("TEMPORARY_INDEX_");
    } while (indexDefs_.IndexOf(name) != -1);
    definition.SetName(name);
    definition.Temporary = true;
    definition.Unique = false;
    definition.Primary = false;
    definition.SetColumns(fieldNames, descendingFields, caseInsensitiveFields);
    definition.SessionId = cursor->Session->SessionId;
    // RefreshTemporaryIndexes leaves the index alone while this equals the record manager's
    // counter. Made at 12, it is counted to 13 by InsertKeys, and needs no rebuild if the record
    // manager also stands at 13 then.
    definition.ChangeCount = tableData_->GetRecordManager()->GetChangeCounter();
    return AddIndex(cursor, definition);
}

int32_t TVRDBaseIndexManager::FindOrCreateIndex(TVRDCursor* cursor, const TStringList& fieldNames, bool& created,
                                                const TStringList& descendingFields,
                                                const TStringList& caseInsensitiveFields) {
    const int32_t found = FindIndex(fieldNames, caseInsensitiveFields, cursor->FieldDefs,
                                    cursor->Session->SessionId, descendingFields);
    created = found == -1;
    if (!created) return found;
    return CreateTemporaryIndex(cursor, fieldNames, descendingFields, caseInsensitiveFields);
}

// The definition goes last: GetIndex may have to open the index from it, and if DropIndex throws,
// the index is still listed.
void TVRDBaseIndexManager::DeleteIndex(int32_t sessionId, int32_t objectId) {
    GetIndex(objectId)->DropIndex(sessionId);
    CloseIndex(objectId);
    const int32_t position = indexDefs_.IndexOfObjectId(objectId);
    if (position != -1) indexDefs_.Delete(position);
}

void TVRDBaseIndexManager::EmptyIndex(int32_t sessionId, int32_t objectId) {
    GetIndex(objectId)->EmptyIndex(sessionId);
    // The next GetIndex opens the index afresh from the listed definition.
    CloseIndex(objectId);
}

void TVRDBaseIndexManager::EmptyAllIndexes(int32_t sessionId) {
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) EmptyIndex(sessionId, indexDefs_.GetIndexDef(i)->ObjectId);
}

bool TVRDBaseIndexManager::InsertKeys(TVRDCursor* cursor) { return InsertKeys(cursor, cursor->UniqueIndexesToCheck); }

// Adds the record's entry to every index, or to none when a checked index refuses it, which gives
// false. The object IDs in `unique` decide which indexes are checked; the definition's own Unique
// flag is not looked at here.
bool TVRDBaseIndexManager::InsertKeys(TVRDCursor* cursor, std::span<const int32_t> unique) {
    const auto defs = indexDefs_.Items();
    for (size_t i = 0; i < defs.size(); ++i) {
        TVRDIndexDef& definition = AsIndexDef(defs[i]);
        TVRDIndex* index = GetIndex(definition.ObjectId);
        if (std::find(unique.begin(), unique.end(), definition.ObjectId) == unique.end()) {
            index->InsertEntry(cursor);
        } else if (!index->InsertUniqueEntry(cursor)) {
            // The indexes before this one took the record's entry: out again.
            for (size_t j = i; j-- > 0;) {
                // A refusal at position 2 undoes position 1, then 0; at position 0 there is
                // nothing to undo.
                TVRDIndexDef& done = AsIndexDef(defs[j]);
                GetIndex(done.ObjectId)->DeleteEntry(cursor);
                // Takes back the step counted when this index was done; the refusing index has not
                // been counted yet.
                --done.ChangeCount;
            }
            return false;
        }
        ++definition.ChangeCount;
        // An insert can give the index a new root page, which the index notes in its own
        // definition. The listed one must follow, because a later open starts from it.
        if (index->GetDefinition()->RootPageNo != definition.RootPageNo)
            definition.RootPageNo = index->GetDefinition()->RootPageNo;
    }
    return true;
}

// Called twice for one update: first with removePhase set, to take out old entries and note which
// indexes answered true, then without it, to put in the new ones. With answers 1, 0, 1 the second
// call asks the first and third index only, yet counts the change for all three.
void TVRDBaseIndexManager::UpdateKeys(TVRDCursor* cursor, bool removePhase) {
    const auto& items = indexDefs_.Items();
    if (removePhase) {
        keysMoved_.assign(items.size(), 0);
        for (size_t i = 0; i < items.size(); ++i)
            keysMoved_[i] = GetIndex(AsIndexDef(items[i]).ObjectId)->UpdateEntry(cursor, true) ? 1 : 0;
        return;
    }
    // Without the remove phase's answer (the definitions changed in
    // between) every index asks again.
    const bool known = keysMoved_.size() == items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        TVRDIndexDef& definition = AsIndexDef(items[i]);
        if (!known || keysMoved_[i] != 0) GetIndex(definition.ObjectId)->UpdateEntry(cursor, false);
        ++definition.ChangeCount;
    }
    // Old answers must not serve another update; with the list empty, a second phase without its
    // first asks every index.
    keysMoved_.clear();
}

void TVRDBaseIndexManager::DeleteKeys(TVRDCursor* cursor) {
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = cursor->CurrentRecordId;
    request.Buffer = cursor->CurrentBuffer;
    tableData_->GetRecordManager()->GetRecord(cursor->Session->SessionId, request);
    // Another session deleted it already: its entries went with that delete.
    if (request.Result == kNavNoRecord) return;
    DeleteKeysOfStored(cursor);
}

// Does the work of DeleteKeys without first reading whether the record still exists, so the caller
// must know that it does.
void TVRDBaseIndexManager::DeleteKeysOfStored(TVRDCursor* cursor) {
    // Only the session that began the batch gathers its entries; deletes of other sessions reach
    // the indexes at once.
    const bool batching = batching_ && cursor->Session != nullptr && cursor->Session->SessionId == batchSession_;
    // Marked for every batch, including those this record adds nothing to, so that
    // WithdrawLastKeys cuts back exactly this record's entries.
    for (DeleteBatch& batch : deleteBatches_) batch.Before = batch.Entries.size();
    for (const auto& item : indexDefs_.Items()) {
        TVRDIndexDef& definition = AsIndexDef(item);
        TVRDIndex* index = GetIndex(definition.ObjectId);
        // TakesDeleteBatches has to be asked, since the base AddToDeleteBatch only throws.
        if (batching && !definition.Temporary && index->TakesDeleteBatches()) {
            auto batch = std::find_if(deleteBatches_.begin(), deleteBatches_.end(),
                                      [&](const DeleteBatch& b) { return b.ObjectId == definition.ObjectId; });
            if (batch == deleteBatches_.end()) {
                // A batch begun by this record starts with Before at 0, so withdrawing the record
                // empties it.
                batch = deleteBatches_.insert(deleteBatches_.end(), DeleteBatch{definition.ObjectId, {}, 0});
            }
            index->AddToDeleteBatch(cursor, batch->Entries);
        } else {
            index->DeleteEntry(cursor);
        }
        ++definition.ChangeCount;
    }
}

void TVRDBaseIndexManager::BeginDeleteBatch(int32_t sessionId) {
    // Entries still waiting belong to the previous batch session and must go out before
    // batchSession_ changes.
    FlushDeleteBatches();
    batching_ = true;
    batchSession_ = sessionId;
}

void TVRDBaseIndexManager::EndDeleteBatch() {
    // Cleared before the flush, so that batching is off even when the flush throws.
    batching_ = false;
    FlushDeleteBatches();
}

void TVRDBaseIndexManager::WithdrawLastKeys() {
    // With 40 bytes before the last record and 56 after it, the batch goes back to 40. The minimum
    // keeps resize from growing a batch and padding it with zero bytes.
    for (DeleteBatch& batch : deleteBatches_) batch.Entries.resize(std::min(batch.Before, batch.Entries.size()));
}

void TVRDBaseIndexManager::FlushDeleteBatches() {
    // Each batch leaves the list before its index takes it, so that a
    // failure leaves no batch to be taken out a second time.
    while (!deleteBatches_.empty()) {
        DeleteBatch batch = std::move(deleteBatches_.back());
        deleteBatches_.pop_back();
        // An index whose definition has gone since its entries were gathered is skipped; GetIndex
        // would raise "Index not found" for it.
        if (batch.Entries.empty() || FindDefinition(batch.ObjectId) == nullptr) continue;
        GetIndex(batch.ObjectId)->DeleteBatch(batchSession_, batch.Entries);
    }
}

TVRDIndexDeleteBatch::TVRDIndexDeleteBatch(TVRDBaseIndexManager* indexes, int32_t sessionId) : indexes_(indexes) {
    if (indexes_ != nullptr) indexes_->BeginDeleteBatch(sessionId);
}

// An exception leaving a destructor would end the program, so a failure is dropped here. A caller
// that has to learn of it calls Finish itself first.
TVRDIndexDeleteBatch::~TVRDIndexDeleteBatch() {
    try {
        Finish();
    } catch (...) {
    }
}

void TVRDIndexDeleteBatch::Finish() {
    TVRDBaseIndexManager* indexes = indexes_;
    // Cleared before the batch ends, so that the destructor does not end it again after Finish has
    // run or thrown.
    indexes_ = nullptr;
    if (indexes != nullptr) indexes->EndDeleteBatch();
}

void TVRDBaseIndexManager::RefreshTemporaryIndexes(TVRDCursor* cursor, bool& rebuilt) {
    rebuilt = false;
    // A rebuild that reads the table can arrive here again; the inner call returns at once with
    // rebuilt false.
    if (rebuilding_) return;
    // Asked at every read and change of the table: most tables have no
    // temporary index, and need not read their change counter for none.
    const auto items = indexDefs_.Items();
    if (std::none_of(items.begin(), items.end(), [](const auto& item) { return AsIndexDef(item).Temporary; })) return;
    const int32_t counter = tableData_->GetRecordManager()->GetChangeCounter();
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        TVRDIndexDef& definition = *indexDefs_.GetIndexDef(i);
        // Any difference counts, in either direction.
        if (!definition.Temporary || definition.ChangeCount == counter) continue;
        // Resets the flag on every way out. If RebuildIndex throws, ChangeCount keeps its old
        // value and the next call tries again.
        struct RebuildingFlag {
            bool& flag;
            explicit RebuildingFlag(bool& f) : flag(f) { flag = true; }
            ~RebuildingFlag() { flag = false; }
        } guard(rebuilding_);
        TVRDIndex* index = GetIndex(definition.ObjectId);
        index->RebuildIndex(cursor);
        definition.RootPageNo = index->GetDefinition()->RootPageNo;
        definition.ChangeCount = counter;
        rebuilt = true;
    }
}

void TVRDBaseIndexManager::RenameFieldInIndexes(const std::string& oldName, const std::string& newName) {
    const std::string oldKey = rtl::AnsiLowerCase(oldName);
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        TVRDIndexDef& definition = *indexDefs_.GetIndexDef(i);
        for (int32_t c = 0; c < definition.GetColumnCount(); ++c) {
            TVRDIndexColumn& column = *definition.GetColumn(c);
            // Names are compared in lower case, and the new one is stored as given. A field that
            // occurs in several indexes is renamed in each.
            if (rtl::AnsiLowerCase(column.FieldName()) == oldKey) column.SetFieldName(newName);
        }
    }
}

// Moves from the request's record along the index. If that record no longer exists, there is no
// entry to start from, and GetRecordNearKey finds the place by key instead.
void TVRDBaseIndexManager::GetRecordByIndex(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                            TVRDIndexPositionCache* cache) {
    TVRDIndex* index = GetIndex(request.IndexId);
    // Before the first or after the last record there is no current record to look for.
    if (!request.BeforeFirst && !request.AfterLast) {
        // The check works on a copy, so the caller's Kind and Result stay as they were for the
        // real read.
        TVRDNavigationRequest current = request;
        current.Kind = kNavCurrent;
        current.BeforeFirst = false;
        current.AfterLast = false;
        tableData_->GetRecordManager()->GetRecord(sessionId, current);
        if (current.Result == kNavNoRecord) {
            index->GetRecordNearKey(sessionId, request, changeCounter, cache);
            return;
        }
    }
    index->GetRecord(sessionId, request, changeCounter, cache);
}

}  // namespace vrd
