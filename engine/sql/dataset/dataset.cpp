#include "engine/sql/dataset/dataset.h"

#include "engine/sql/cursor/local_cursor.h"

namespace vrd {

using namespace data;

TVRDDataSet::TVRDDataSet(TComponent* owner) : TDataSet(owner) {}
TVRDDataSet::~TVRDDataSet() = default;
void TVRDDataSet::SetDatabaseName(std::string_view name) {}
void TVRDDataSet::SetSessionName(std::string_view name) {}
void TVRDDataSet::SetInMemory(bool value) {}
int32_t TVRDDataSet::CalcTextHolderCount() const { return 0; }
void TVRDDataSet::DisconnectDataSet() {}
void TVRDDataSet::SetDatabaseFlag(int32_t flag, bool value) {}
TVRDLocalCursor* TVRDDataSet::CreateEngineCursor() { return nullptr; }
void TVRDDataSet::DestroyEngineCursor() {}
void TVRDDataSet::AllocKeyBuffers() {}
void TVRDDataSet::FreeKeyBuffers() {}
uint8_t* TVRDDataSet::InitKeyBuffer(uint8_t* buffer) { return buffer; }
bool TVRDDataSet::ResetRange() { return false; }
void TVRDDataSet::UpdateIndexFieldMap() {}
void TVRDDataSet::SwitchToIndex(std::string_view indexName) {}
TVRDDatabase* TVRDDataSet::OpenDatabase() { return nullptr; }
void TVRDDataSet::CloseDatabase(TVRDDatabase* database) {}
void TVRDDataSet::BindDatabaseSession() {}
void TVRDDataSet::SetActive(bool value) { TDataSet::SetActive(value); }
bool TVRDDataSet::BookmarkValid(const uint8_t* bookmark) { return false; }
int TVRDDataSet::CompareBookmarks(const uint8_t* a, const uint8_t* b) { return 0; }
void TVRDDataSet::SetRecNo(int64_t n) {}
void TVRDDataSet::DataConvert(TField& field, const void* source, void* target, bool toNative) {}
uint8_t* TVRDDataSet::AllocRecordBuffer() { return nullptr; }
void TVRDDataSet::FreeRecordBuffer(uint8_t*& buffer) {}
void TVRDDataSet::InternalInitRecord(uint8_t* buffer) {}
void TVRDDataSet::InitRecord(uint8_t* buffer) {}
int32_t TVRDDataSet::GetRecordSize() { return 0; }
void TVRDDataSet::ClearCalcFields(uint8_t* buffer) {}
void TVRDDataSet::GetBookmarkData(const uint8_t* buffer, uint8_t* data) {}
void TVRDDataSet::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {}
TBookmarkFlag TVRDDataSet::GetBookmarkFlag(const uint8_t* buffer) { return bfCurrent; }
void TVRDDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {}
TGetResult TVRDDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) { return grError; }
void TVRDDataSet::InternalFirst() {}
void TVRDDataSet::InternalLast() {}
void TVRDDataSet::InternalGotoBookmark(const uint8_t* bookmark) {}
void TVRDDataSet::InternalSetToRecord(uint8_t* buffer) {}
int64_t TVRDDataSet::GetRecordCount() { return 0; }
int64_t TVRDDataSet::GetRecNo() { return -1; }
bool TVRDDataSet::GetCurrentRecord(uint8_t* buffer) { return false; }
void TVRDDataSet::OpenCursor(bool infoQuery) {}
void TVRDDataSet::CloseCursor() {}
void TVRDDataSet::InternalOpen() {}
void TVRDDataSet::InternalClose() {}
void TVRDDataSet::InternalInitFieldDefs() {}
bool TVRDDataSet::GetCanModify() { return false; }
bool TVRDDataSet::GetIsIndexField(const TField& field) { return false; }
void TVRDDataSet::InternalHandleException() {}
bool TVRDDataSet::GetFieldData(TField& field, void* buffer) { return false; }
void TVRDDataSet::SetFieldData(TField& field, const void* buffer) {}
void TVRDDataSet::InternalInsert() {}
void TVRDDataSet::InternalEdit() {}
void TVRDDataSet::InternalCancel() {}
void TVRDDataSet::InternalPost() {}
void TVRDDataSet::InternalAddRecord(uint8_t* buffer, bool append) {}
void TVRDDataSet::InternalDelete() {}
uint8_t* TVRDDataSet::CalcArea(uint8_t* buffer) const { return buffer; }
int32_t TVRDDataSet::BookmarkOffset() const { return 0; }
void TVRDDataSet::FreeOldValueBuffer() {}
void TVRDDataSet::ReleaseCalcTexts(uint8_t* buffer) {}
uint32_t TVRDDataSet::AcquireCalcText() { return 0; }
std::u16string& TVRDDataSet::CalcText(uint32_t handle) { return *calcTexts_.at(handle - 1); }
void TVRDDataSet::ReleaseCalcText(uint32_t handle) {}
void TVRDDataSet::ReleaseAllCalcTexts() {}

}  // namespace vrd
