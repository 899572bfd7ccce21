/*
 * Implements a dataset whose stored rows are byte vectors with the same layout as the data part of
 * a record buffer, so reading and posting are plain copies. The cursor hooks move pos_ and onGap_,
 * GetRecord turns them into a filled buffer, and the field hooks read or change that buffer. Edits
 * reach the stored rows in InternalPost, which finds an edited row by the id kept in its buffer.
 * BLOB contents live in a separate list, and records hold just a handle to them. Opening must
 * build and bind the fields before records are read.
 */
#include "tests/platform/data/fake_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/db_errors.h"
#include "platform/rtl/collation.h"

namespace vrd::data::test {

namespace {

constexpr int32_t kBookmarkSize = 4;

int32_t SlotSize(const FakeColumn& c) {
    // The leading byte is the value flag; a BLOB slot is thus 1 + 4 = 5 bytes, whatever the length
    // of its contents.
    return 1 + (IsBlobFieldType(c.Type) ? 4 : FieldDataSize(c.Type, c.Size));
}

}  // namespace

// A BLOB value as a stream: reading works on a copy; writing gives the
// record a new BLOB at once and keeps it current with every write.
class FakeDataSet::BlobStream : public rtl::TStream {
public:
    // A null target makes the stream read-only: Write then returns 0 and SetSize changes just the
    // private copy.
    BlobStream(std::string data, std::string* target) : data_(std::move(data)), target_(target) {}
    int64_t Read(void* buffer, int64_t count) override {
        // The outer limit of 0 covers a position beyond the end, which Seek permits. With 10 bytes
        // and position 8, a request for 5 yields 2.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - pos_));
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        if (target_ == nullptr) return 0;
        // Writing past the end fills the gap with zero bytes: with 3 bytes held, 2 bytes written
        // at position 5 give a size of 7, and bytes 3 and 4 are zero.
        if (pos_ + count > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(pos_ + count));
        std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
        pos_ += count;
        *target_ = data_;
        return count;
    }
    int64_t Seek(int64_t offset, int origin) override {
        const int64_t base = origin == rtl::soFromBeginning ? 0 : origin == rtl::soFromCurrent ? pos_ : Size();
        // A result before the start becomes 0, but there is no upper limit; the data does not grow
        // until something is written.
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    void SetSize(int64_t size) override {
        data_.resize(static_cast<size_t>(size));
        if (target_ != nullptr) *target_ = data_;
    }

private:
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    std::string data_;
    std::string* target_;
    int64_t pos_ = 0;
};

FakeDataSet::FakeDataSet(TComponent* owner, std::vector<FakeColumn> columns)
    : TDataSet(owner), columns_(std::move(columns)) {
    for (const FakeColumn& c : columns_) {
        // Each offset is the sum of the slots before it. Two BLOB columns get offsets 0 and 5, and
        // dataSize_ ends at 10.
        offsets_.push_back(dataSize_);
        dataSize_ += SlotSize(c);
    }
}

FakeDataSet::~FakeDataSet() {
    Destroying();
    try {
        // Closing has to happen here, because once this destructor has finished, virtual calls no
        // longer reach this class's hooks. An exception leaving a destructor would end the
        // program, hence the catch.
        Close();
    } catch (...) {
    }
}

void FakeDataSet::RecordEvents() {
    // The lambda keeps the bare name pointer, which is fine for string literals. Log is looked up
    // when the event fires, so it may be set or changed after this call.
    const auto rec = [this](const char* name) { return [this, name](TDataSet&) { Record(name); }; };
    BeforeOpen = rec("BeforeOpen");
    AfterOpen = rec("AfterOpen");
    BeforeClose = rec("BeforeClose");
    AfterClose = rec("AfterClose");
    BeforeInsert = rec("BeforeInsert");
    AfterInsert = rec("AfterInsert");
    BeforeEdit = rec("BeforeEdit");
    AfterEdit = rec("AfterEdit");
    BeforePost = rec("BeforePost");
    AfterPost = rec("AfterPost");
    BeforeCancel = rec("BeforeCancel");
    AfterCancel = rec("AfterCancel");
    BeforeDelete = rec("BeforeDelete");
    AfterDelete = rec("AfterDelete");
    BeforeScroll = rec("BeforeScroll");
    AfterScroll = rec("AfterScroll");
    BeforeRefresh = rec("BeforeRefresh");
    AfterRefresh = rec("AfterRefresh");
    OnNewRecord = rec("OnNewRecord");
}

void FakeDataSet::AddRow(const std::vector<rtl::TVariant>& values) {
    // Ids count up and are not reused, so a bookmark to a deleted row cannot come to mean another
    // one. The zeroed data makes columns without a value null; a short value list therefore leaves
    // the remaining columns null, and surplus values are ignored.
    Row row{nextId_++, std::vector<uint8_t>(static_cast<size_t>(dataSize_), 0)};
    for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
        const rtl::TVariant& v = values[i];
        if (v.IsEmptyOrNull()) continue;
        uint8_t* slot = row.Data.data() + offsets_[i];
        slot[0] = 1;
        const FakeColumn& c = columns_[i];
        switch (c.Type) {
            case rtl::ftInteger: {
                const auto n = static_cast<int32_t>(v.AsInt64());
                std::memcpy(slot + 1, &n, 4);
                break;
            }
            case rtl::ftFloat: {
                const double d = v.AsDouble();
                std::memcpy(slot + 1, &d, 8);
                break;
            }
            case rtl::ftString: {
                const std::string& s = v.AsString();
                // Text longer than the column is cut by bytes: with Size 3, "abcd" is stored as
                // "abc". Shorter text is followed by the zeros already in the slot.
                std::memcpy(slot + 1, s.data(), std::min(s.size(), static_cast<size_t>(c.Size)));
                break;
            }
            case rtl::ftBlob:
            case rtl::ftMemo: {
                blobs_.push_back(v.AsString());
                // Taken after the push, so handles start at 1.
                const auto handle = static_cast<uint32_t>(blobs_.size());
                std::memcpy(slot + 1, &handle, 4);
                break;
            }
            default: throw std::logic_error("AddRow: only integers, floats, strings and BLOBs");
        }
    }
    rows_.push_back(std::move(row));
}

// ---- buffers and records

uint8_t* FakeDataSet::AllocRecordBuffer() {
    // Counts buffers handed out and not yet returned, so a test can check that allocation and
    // release balance.
    ++openBuffers_;
    // With 10 data bytes and no calculated fields this is 15 bytes: the id at offset 10 and the
    // flag at 14.
    const size_t size = static_cast<size_t>(dataSize_ + kBookmarkSize + 1 + CalcFieldsSize());
    auto* b = new uint8_t[size];
    std::memset(b, 0, size);
    return b;
}

void FakeDataSet::FreeRecordBuffer(uint8_t*& buffer) {
    --openBuffers_;
    delete[] buffer;
    buffer = nullptr;
}

int32_t FakeDataSet::IdOf(const uint8_t* buffer) const {
    int32_t id = 0;
    std::memcpy(&id, buffer + dataSize_, 4);
    return id;
}

// Turns a lasting id into the row's present position, which shifts when earlier rows are deleted;
// -1 means the row is gone.
int FakeDataSet::IndexOfId(int32_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Id == id) return static_cast<int>(i);
    return -1;
}

// Leaves the calculated area alone, so GetRecord computes it afterwards. The index must be that of
// an existing row.
void FakeDataSet::Fill(uint8_t* buffer, int i) {
    const Row& row = rows_[static_cast<size_t>(i)];
    std::memcpy(buffer, row.Data.data(), row.Data.size());
    std::memcpy(buffer + dataSize_, &row.Id, 4);
    buffer[dataSize_ + kBookmarkSize] = static_cast<uint8_t>(bfCurrent);
}

bool FakeDataSet::Visible(int i) {
    if (!Filtered() || !OnFilterRecord()) return true;
    // The filter handler reads fields from a record buffer, so the candidate row goes into a
    // scratch one and the caller's buffer stays untouched.
    uint8_t* scratch = AllocRecordBuffer();
    Fill(scratch, i);
    const bool accept = FilterRecord(scratch);
    FreeRecordBuffer(scratch);
    return accept;
}

// Moves the cursor according to the mode, skipping rows the filter rejects, and fills the buffer
// only on success. Running off either end parks the cursor there, so that the opposite direction
// starts again from the nearest row.
TGetResult FakeDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
    const int n = RowCount();
    int i = pos_;
    switch (mode) {
        case gmCurrent:
            // A deleted or filtered-out row cannot be read again as the current one; doCheck
            // decides between an exception and grError.
            if (onGap_ || i < 0 || i >= n || !Visible(i)) {
                if (doCheck) DatabaseError("Cannot retrieve record");
                return grError;
            }
            break;
        case gmNext:
            // On a gap pos_ is already the next row, so it must not advance. Deleting index 1 of
            // three rows leaves pos_ at 1: gmNext then reads index 1, the former third row, and
            // gmPrior reads index 0.
            i = onGap_ ? i : i + 1;
            while (i < n && !Visible(i)) ++i;
            if (i >= n) {
                // With three rows pos_ becomes 3, and a following gmPrior steps to index 2.
                pos_ = n, onGap_ = false;
                return grEOF;
            }
            break;
        case gmPrior:
            i = i - 1;
            while (i >= 0 && !Visible(i)) --i;
            if (i < 0) {
                pos_ = -1, onGap_ = false;
                return grBOF;
            }
            break;
    }
    pos_ = i, onGap_ = false;
    Fill(buffer, i);
    // Must come after Fill, since calculated values may depend on the row's data.
    GetCalcFields(buffer);
    return grOK;
}

// Stops before the first row, not on it, so that the next gmNext delivers it; InternalLast mirrors
// this for gmPrior.
void FakeDataSet::InternalFirst() { pos_ = -1, onGap_ = false; }
void FakeDataSet::InternalLast() { pos_ = RowCount(), onGap_ = false; }

void FakeDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const FakeColumn& c : columns_) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
}

void FakeDataSet::InternalOpen() {
    Record("InternalOpen");
    open_ = true;
    // Marking the list as not updated makes Update fill it again, even if an earlier opening
    // already did.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    // Fields that exist already are kept; new ones are created just when there are none. Either
    // way they must exist before BindFields.
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    SetBookmarkSize(kBookmarkSize);
    pos_ = -1, onGap_ = false;
}

void FakeDataSet::InternalClose() {
    Record("InternalClose");
    FreeOldValue();
    BindFields(false);
    DestroyFields();
    open_ = false;
}

// A zero flag byte means no value, so clearing the data part makes all data fields null. The
// bookmark, its flag and the calculated area keep their contents.
void FakeDataSet::InternalInitRecord(uint8_t* buffer) { std::memset(buffer, 0, static_cast<size_t>(dataSize_)); }

void FakeDataSet::ClearCalcFields(uint8_t* buffer) {
    std::memset(buffer + dataSize_ + kBookmarkSize + 1, 0, static_cast<size_t>(CalcFieldsSize()));
}

// ---- bookmarks

void FakeDataSet::GetBookmarkData(const uint8_t* buffer, uint8_t* data) { std::memcpy(data, buffer + dataSize_, 4); }
void FakeDataSet::SetBookmarkData(uint8_t* buffer, const uint8_t* data) { std::memcpy(buffer + dataSize_, data, 4); }

TBookmarkFlag FakeDataSet::GetBookmarkFlag(const uint8_t* buffer) {
    return static_cast<TBookmarkFlag>(buffer[dataSize_ + kBookmarkSize]);
}

void FakeDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {
    buffer[dataSize_ + kBookmarkSize] = static_cast<uint8_t>(flag);
}

void FakeDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    const int i = IndexOfId(id);
    // A bookmark to a deleted row leaves the cursor where it was.
    if (i >= 0) pos_ = i, onGap_ = false;
}

void FakeDataSet::InternalSetToRecord(uint8_t* buffer) { InternalGotoBookmark(buffer + dataSize_); }

bool FakeDataSet::BookmarkValid(const uint8_t* bookmark) {
    int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    return IndexOfId(id) >= 0;
}

int FakeDataSet::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
    int32_t x = 0, y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Orders by row position, not by id. A bookmark whose row is gone counts as -1 and so sorts
    // before existing rows.
    return IndexOfId(x) - IndexOfId(y);
}

int64_t FakeDataSet::GetRecordCount() {
    int64_t n = 0;
    // Runs the filter on each row, so the result is the number of visible rows, whereas RowCount
    // gives the stored ones.
    for (int i = 0; i < RowCount(); ++i) n += Visible(i) ? 1 : 0;
    return n;
}

// ---- editing

void FakeDataSet::FreeOldValue() {
    uint8_t* old = OldValueBuffer();
    if (old != nullptr) FreeRecordBuffer(old);
    // Resetting the pointer makes repeated calls harmless; edit, cancel, post, delete and close
    // all rely on that.
    SetOldValueBuffer(nullptr);
}

void FakeDataSet::InternalInsert() { Record("InternalInsert"); }

void FakeDataSet::InternalEdit() {
    Record("InternalEdit");
    // Each failure uses up one count: with FailEdits at 2, two calls raise and the third goes
    // through. It is raised before the old values are replaced.
    if (FailEdits > 0 && FailEdits--) DatabaseError("Record is locked");
    FreeOldValue();
    uint8_t* old = AllocRecordBuffer();
    // Copies up to and including the bookmark flag; the calculated area of the old record stays
    // zero from the allocation.
    std::memcpy(old, ActiveBuffer(), static_cast<size_t>(dataSize_ + kBookmarkSize + 1));
    SetOldValueBuffer(old);
}

void FakeDataSet::InternalCancel() {
    Record("InternalCancel");
    FreeOldValue();
}

void FakeDataSet::InternalPost() {
    Record("InternalPost");
    TDataSet::InternalPost();
    // Comes before rows_ is touched, so a failed post leaves the stored rows as they were.
    if (FailPosts > 0 && FailPosts--) DatabaseError("Error adding record");
    const uint8_t* b = ActiveBuffer();
    if (State() == dsInsert) {
        // A new row goes to the end, wherever the insertion began, and receives its id here. The
        // cursor then moves onto it.
        rows_.push_back(Row{nextId_++, std::vector<uint8_t>(b, b + dataSize_)});
        pos_ = RowCount() - 1, onGap_ = false;
    } else {
        // Looks the row up by the id in the buffer, because pos_ need not point at the record
        // being edited.
        const int i = IndexOfId(IdOf(b));
        if (i < 0) DatabaseError("Error updating record - record was deleted by other process");
        rows_[static_cast<size_t>(i)].Data.assign(b, b + dataSize_);
        FreeOldValue();
    }
}

void FakeDataSet::InternalDelete() {
    Record("InternalDelete");
    if (FailDeletes > 0 && FailDeletes--) DatabaseError("Error deleting record");
    const int i = IndexOfId(IdOf(ActiveBuffer()));
    if (i < 0) DatabaseError("Error deleting record - record was deleted by other process");
    rows_.erase(rows_.begin() + i);
    // After the erase, index i holds the following row, or equals the row count if the last row
    // went; gmNext then reports the end.
    pos_ = i, onGap_ = true;
    FreeOldValue();
}

// ---- fields

bool FakeDataSet::GetFieldData(TField& field, void* buffer) {
    const uint8_t* rec = ActiveRecordBuffer();
    if (rec == nullptr) return false;
    // Calculated fields have no slot in offsets_, so they must branch off before SlotOf is used.
    if (field.Calculated()) return GetCalcFieldData(field, rec + dataSize_ + kBookmarkSize + 1, buffer);
    const uint8_t* slot = rec + SlotOf(field);
    if (slot[0] == 0) return false;
    // A null buffer just asks whether there is a value. BLOB contents are not copied here; they
    // are read through CreateBlobStream.
    if (buffer != nullptr && !field.IsBlob()) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
}

void FakeDataSet::SetFieldData(TField& field, const void* buffer) {
    if (!IsWriteState(State())) DatabaseError("Dataset not in edit or insert mode");
    uint8_t* rec = ActiveRecordBuffer();
    if (rec == nullptr) return;
    if (field.Calculated()) {
        SetCalcFieldData(field, rec + dataSize_ + kBookmarkSize + 1, buffer);
    } else {
        // Runs before the slot changes, so a value refused by an exception leaves the old one in
        // place.
        field.Validate(buffer);
        uint8_t* slot = rec + SlotOf(field);
        // For a BLOB field the value passed in is the 4-byte handle.
        const size_t size = field.IsBlob() ? 4 : static_cast<size_t>(field.DataSize());
        // A null buffer clears the field: the flag becomes 0 and the value bytes are zeroed.
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr)
            std::memcpy(slot + 1, buffer, size);
        else
            std::memset(slot + 1, 0, size);
    }
    const TDataSetState s = State();
    // Values set while calculating, filtering or handling new values are not announced as field
    // changes.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, &field);
}

std::unique_ptr<rtl::TStream> FakeDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    const uint8_t* rec = ActiveRecordBuffer();
    std::string current;
    if (rec != nullptr && rec[SlotOf(field)] != 0) {
        uint32_t handle = 0;
        std::memcpy(&handle, rec + SlotOf(field) + 1, 4);
        // Handles start at 1 and list positions at 0, hence the subtraction.
        current = blobs_.at(handle - 1);
    }
    if (mode == bmRead) return std::make_unique<BlobStream>(std::move(current), nullptr);
    // A new BLOB for the record (the stored rows keep theirs until posted).
    blobs_.emplace_back(mode == bmWrite ? std::string() : current);
    const auto handle = static_cast<uint32_t>(blobs_.size());
    // Checks the state and raises the field change event now, before a byte is written to the
    // stream. Cancelling drops the new handle with the record, so the stored row still refers to
    // its old contents.
    SetFieldData(field, &handle);
    // The stream keeps a pointer to the list entry; appending more BLOBs to the deque does not
    // invalidate it.
    return std::make_unique<BlobStream>(blobs_.back(), &blobs_.back());
}

// ---- filters and searches

void FakeDataSet::SetFiltered(bool value) {
    Record(value ? "SetFiltered(true)" : "SetFiltered(false)");
    TDataSet::SetFiltered(value);
}

void FakeDataSet::SetFilterOptions(TFilterOptions options) {
    Record("SetFilterOptions(" + std::to_string(options) + ")");
    TDataSet::SetFilterOptions(options);
}

void FakeDataSet::SetFilterText(const std::string& text) {
    Record("SetFilterText(" + text + ")");
    TDataSet::SetFilterText(text);
}

void FakeDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    Record(handler ? "SetOnFilterRecord(handler)" : "SetOnFilterRecord(none)");
    TDataSet::SetOnFilterRecord(std::move(handler));
}

// Moves to the next or previous visible row. With restart the cursor first goes beyond the end it
// starts from, so the outermost row is considered too; otherwise the search goes on from the
// current record.
bool FakeDataSet::FindRecord(bool restart, bool goForward) {
    Record(std::string("FindRecord(") + (restart ? "restart" : "continue") + ", " +
           (goForward ? "forward" : "backward") + ")");
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    if (restart) {
        if (goForward)
            InternalFirst();
        else
            InternalLast();
    }
    // Without a match Found stays false and AfterScroll does not fire, although BeforeScroll
    // already has.
    if (GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false) == grOK) {
        Resync(rmExact | rmCenter);
        SetFound(true);
        DoAfterScroll();
    }
    return Found();
}

// Scans the visible rows from the top and leaves the cursor on the first match. Without one the
// cursor stays put, but TempBuffer has been overwritten. The arguments are stored first, so tests
// can inspect them even when the search fails.
bool FakeDataSet::LocateRecord(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options) {
    LocateFields = keyFields;
    LocateValues = keyValues;
    LocateOptions = options;
    const std::vector<TField*> fields = GetFieldList(keyFields);
    const bool caseless = (options & loCaseInsensitive) != 0;
    const bool partial = (options & loPartialKey) != 0;
    const auto matches = [&](const TField& f, const rtl::TVariant& key) {
        // Null matches nothing but null, and this is settled before text is compared.
        if (f.IsNull() || key.IsEmptyOrNull()) return f.IsNull() && key.IsEmptyOrNull();
        std::string have = f.AsString(), want = rtl::VarToStr(key);
        // For a partial key the value is cut to the key's length: "Silva" becomes "Sil" for the
        // key "Sil". A value shorter than the key is not cut and has to match as it stands.
        if (partial && have.size() > want.size()) have.resize(want.size());
        return rtl::CompareStringAnsi(have, want, caseless) == 0;
    };
    for (int i = 0; i < RowCount(); ++i) {
        if (!Visible(i)) continue;
        Fill(TempBuffer(), i);
        bool all = true;
        {
            // In this state the fields read from the filter buffer and not from the active record.
            // The inner block ends the state before the next row is tested by Visible.
            const ScopedState reading(*this, dsFilter);
            SetFilterBuffer(TempBuffer());
            // One field is compared with keyValues itself; several need an array with a value for
            // each, and too few raise an exception from at.
            for (size_t k = 0; k < fields.size(); ++k)
                all = all && matches(*fields[k], fields.size() == 1 ? keyValues : keyValues.Items().at(k));
            SetFilterBuffer(nullptr);
        }
        if (all) {
            pos_ = i, onGap_ = false;
            return true;
        }
    }
    return false;
}

}  // namespace vrd::data::test
