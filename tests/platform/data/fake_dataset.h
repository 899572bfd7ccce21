#pragma once
// A dataset over a vector of rows that implements the framework's hooks the
// way the engine's datasets do, for testing the framework on its own.
//
// Record buffer: per data field one byte "has a value" and the native value
// (a BLOB field: a 32-bit handle into the dataset's BLOB list), then the
// bookmark (the row's 32-bit id), the bookmark flag, the calculated area.
// Every hook call and every event can be recorded in one log.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace vrd::data::test {

struct FakeColumn {
    std::string Name;
    rtl::TFieldType Type;
    int32_t Size = 0;
    bool Required = false;
};

class FakeDataSet : public TDataSet {
public:
    FakeDataSet(TComponent* owner, std::vector<FakeColumn> columns);
    ~FakeDataSet() override;

    // ---- test controls
    std::vector<std::string>* Log = nullptr;  // hook calls and events go here
    void Record(const std::string& what) {
        if (Log != nullptr) Log->push_back(what);
    }
    // Records every event of the dataset as its name.
    void RecordEvents();
    bool ReadOnly = false;
    int FailPosts = 0;    // this many InternalPost calls fail (EDatabaseError)
    int FailDeletes = 0;  // likewise for InternalDelete
    int FailEdits = 0;    // likewise for InternalEdit
    // Rows are added as values in column order (null: an empty variant).
    void AddRow(const std::vector<rtl::TVariant>& values);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int OpenBuffers() const { return openBuffers_; }

    // The last LocateRecord and FindRecord arguments.
    std::string LocateFields;
    rtl::TVariant LocateValues;
    TLocateOptions LocateOptions = 0;

    // The master link of a detail (MasterSource, MasterFields).
    TMasterDataLink MasterLink{*this};
    TDataSource* GetDataSource() override { return MasterLink.DataSource(); }

    using TDataSet::ActiveRecordBuffer;
    using TDataSet::DataConvert;
    using TDataSet::FilterRecord;

    void SetFiltered(bool value) override;
    void SetFilterOptions(TFilterOptions options) override;
    void SetFilterText(const std::string& text) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    bool BookmarkValid(const uint8_t* bookmark) override;
    int CompareBookmarks(const uint8_t* a, const uint8_t* b) override;

protected:
    uint8_t* AllocRecordBuffer() override;
    void FreeRecordBuffer(uint8_t*& buffer) override;
    TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override;
    void InternalInitRecord(uint8_t* buffer) override;
    void GetBookmarkData(const uint8_t* buffer, uint8_t* data) override;
    void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
    TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) override;
    void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(uint8_t* buffer) override;
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalPost() override;
    void InternalRefresh() override { Record("InternalRefresh"); }
    int64_t GetRecordCount() override;
    bool GetCanModify() override { return !ReadOnly; }
    bool GetFieldData(TField& field, void* buffer) override;
    void SetFieldData(TField& field, const void* buffer) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
    void ClearCalcFields(uint8_t* buffer) override;
    bool FindRecord(bool restart, bool goForward) override;
    bool LocateRecord(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options) override;

private:
    struct Row {
        int32_t Id;
        std::vector<uint8_t> Data;
    };
    class BlobStream;

    int32_t SlotOf(const TField& field) const { return offsets_.at(static_cast<size_t>(field.FieldNo() - 1)); }
    int32_t IdOf(const uint8_t* buffer) const;
    int IndexOfId(int32_t id) const;
    bool Visible(int i);
    void Fill(uint8_t* buffer, int i);
    void FreeOldValue();

    std::vector<FakeColumn> columns_;
    std::vector<int32_t> offsets_;  // of each column's slot in the record data
    int32_t dataSize_ = 0;
    std::vector<Row> rows_;
    int32_t nextId_ = 1;
    std::deque<std::string> blobs_;  // handle n is blobs_[n - 1]; references stay valid
    bool open_ = false;
    // The cursor: before the first row (-1), on row pos_, after the last
    // (row count); onGap_: row pos_ was deleted, pos_ is the next row.
    int pos_ = -1;
    bool onGap_ = false;
    int openBuffers_ = 0;
};

}  // namespace vrd::data::test
