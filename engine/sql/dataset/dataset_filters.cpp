// Filters, searches and provider support of the engine dataset. The cursor
// does the work of filtering and searching; the dataset hands it the filter
// text, the options and its record callback, and repositions its buffers
// afterwards.

#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/table/session.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/nil_guards.h"

namespace vrd {

using namespace data;

// The cursor holds a plain function and an untyped pointer. ApplyFilter registers this one with
// `this`, so the cast back is valid only for a pointer to that same dataset type.
bool TVRDDataSet::RecordFilterCallback(uint8_t* recordBuffer, void* dataSet) {
    return static_cast<TVRDDataSet*>(dataSet)->RecordFilter(recordBuffer);
}

// ---------------------------------------------------------------- filters

bool TVRDDataSet::HasRecordFilter() const {
    // searchFiltering_ stands in for Filtered while FindRecord searches an unfiltered dataset. A
    // filter text alone gives false here, because the cursor evaluates the text itself.
    return (Filtered() || searchFiltering_) && static_cast<bool>(OnFilterRecord());
}

// Both the text and the callback are either set or cleared, so nothing of an earlier filter
// survives. Filtered is not consulted, which lets FindRecord borrow a filter that is switched off.
void TVRDDataSet::ApplyFilter() {
    CheckNotNil(cursor_, TVRDNilGuard::ApplyFilter);
    // foNoPartialCompare is a negative option and the argument a positive one: with no options set
    // the cursor receives true, then false.
    if (!Filter().empty())
        cursor_->SetFilter(Filter(), (FilterOptions() & foNoPartialCompare) == 0,
                           (FilterOptions() & foCaseInsensitive) != 0);
    else
        cursor_->CancelFilter();
    if (OnFilterRecord())
        cursor_->SetFilterCallback(&TVRDDataSet::RecordFilterCallback, this);
    else
        cursor_->SetFilterCallback(nullptr, nullptr);
}

void TVRDDataSet::CancelFilter() {
    CheckNotNil(cursor_, TVRDNilGuard::CancelFilter);
    cursor_->CancelFilter();
}

bool TVRDDataSet::RecordFilter(uint8_t* buffer) {
    // With no handler in force every record passes, so a callback still attached to the cursor
    // hides nothing.
    if (!HasRecordFilter()) return true;
    // dsFilter over buffer; a raising handler goes to the application's
    // handler and the record keeps the verdict it had.
    return FilterRecord(buffer);
}

void TVRDDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
    // These checks come before anything is stored: if one throws, the old text and options are
    // still in place.
    if (Active()) {
        CheckNotNil(cursor_, TVRDNilGuard::SetFilterData);
        CheckBrowseMode();
    }
    // The calls are qualified because this class's own setters lead back into SetFilterData and
    // would recurse.
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    // ApplyFilter reads the stored text and options, so it has to follow the two base calls. The
    // current record may not pass the new filter, hence the move to the first.
    if (Active() && Filtered()) {
        ApplyFilter();
        First();
    }
}

void TVRDDataSet::SetFilterText(const std::string& text) {
    SetFilterData(text, FilterOptions());
}

void TVRDDataSet::SetFilterOptions(TFilterOptions options) {
    SetFilterData(Filter(), options);
}

void TVRDDataSet::SetFiltered(bool value) {
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckNotNil(cursor_, TVRDNilGuard::SetFiltered);
    CheckBrowseMode();
    // Setting the value it already has leaves the cursor's filter alone, but the repositioning
    // below still happens.
    if (value != Filtered()) {
        if (value)
            ApplyFilter();
        else
            CancelFilter();
        // The flag is stored only after the cursor has taken the change, so a filter that fails to
        // apply leaves Filtered as it was.
        TDataSet::SetFiltered(value);
    }
    if (value)
        First();
    else
        Refresh();
}

void TVRDDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    CheckNotNil(cursor_, TVRDNilGuard::SetOnFilterRecord);
    CheckBrowseMode();
    // Only the presence of a handler can be compared, not which one it is: none to A counts as
    // changed, A to B does not. It must be worked out before the next line moves the handler away.
    const bool changed = static_cast<bool>(OnFilterRecord()) != static_cast<bool>(handler);
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (changed) {
        if (Filtered())
            ApplyFilter();
        else
            CancelFilter();
    } else if (Filtered() && OnFilterRecord()) {
        // Another handler in place of one: the verdicts the cursor kept were
        // the old handler's.
        cursor_->ResetRecordBitmap();
    }
    if (Filtered()) First();
}

// A handler may judge by things outside the record, so a refresh drops the kept verdicts and has
// the records judged again. A filter by text alone needs no such reset.
void TVRDDataSet::InternalRefresh() {
    if (Active() && cursor_ != nullptr && HasRecordFilter()) cursor_->ResetRecordBitmap();
}

// ---------------------------------------------------------------- searches

bool TVRDDataSet::FindRecord(bool restart, bool goForward) {
    CheckNotNil(cursor_, TVRDNilGuard::FindRecord);
    CheckBrowseMode();
    DoBeforeScroll();
    // Cleared first, so that a search that fails or throws leaves Found false.
    SetFound(false);
    // The search is relative, so the cursor is first brought to the active record.
    UpdateCursorPos();
    CursorPosChanged();
    TGetResult result = grError;
    {
        // An unfiltered dataset filters for the one search, so that Filter
        // and OnFilterRecord choose the record found.
        const bool forSearch = !Filtered();
        uint8_t* savedBuffer = cursor_->CurrentBuffer;
        uint8_t* scratch = nullptr;
        // Declared before the filter is applied, so a throw from ApplyFilter or the allocation is
        // undone too; scratch may then still be null. It also runs before the Resync below, which
        // therefore works with the borrowed filter already lifted.
        const TVRDScopeExit cleanup([&] {
            cursor_->CurrentBuffer = savedBuffer;
            if (scratch != nullptr) FreeRecordBuffer(scratch);
            if (forSearch) {
                searchFiltering_ = false;
                CancelFilter();
            }
        });
        if (forSearch) {
            searchFiltering_ = true;
            ApplyFilter();
        }
        scratch = AllocRecordBuffer();
        if (goForward) {
            // InternalFirst stands before the first record, so gmNext then reads the first match;
            // InternalLast with gmPrior mirrors this.
            if (restart) InternalFirst();
            result = GetRecord(scratch, gmNext, false);
        } else {
            if (restart) InternalLast();
            result = GetRecord(scratch, gmPrior, false);
        }
    }
    // Only a find moves the dataset's buffers and raises the after-scroll event; the before-scroll
    // event has been raised either way.
    if (result == grOK) {
        Resync(rmExact | rmCenter);
        SetFound(true);
    }
    if (Found()) DoAfterScroll();
    return Found();
}

bool TVRDDataSet::LocateRecord(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options) {
    if (cursor_ == nullptr) throw EVRDException(10271, "Cannot perform LOCATE on a closed dataset");
    CheckBrowseMode();
    CursorPosChanged();
    // The search reads the record found into the cursor's current buffer:
    // that must be the temporary buffer, never the one shown.
    uint8_t* savedBuffer = cursor_->CurrentBuffer;
    uint8_t* savedFilterBuffer = FilterBuffer();
    const TDataSetState previous = SetTempState(dsFilter);
    const TVRDScopeExit restore([&] {
        cursor_->CurrentBuffer = savedBuffer;
        SetFilterBuffer(savedFilterBuffer);
        RestoreState(previous);
    });
    // Filter buffer and cursor buffer must be the same memory, so that a filter handler called
    // during the search sees the record being tried.
    SetFilterBuffer(TempBuffer());
    cursor_->CurrentBuffer = TempBuffer();
    // This only reports whether a record was found; the guard puts buffers and state back, and no
    // Resync is done here.
    return cursor_->Locate(keyFields, keyValues, (options & loPartialKey) != 0, (options & loCaseInsensitive) != 0);
}

// ---------------------------------------------------------------- provider support

void TVRDDataSet::PSStartTransaction() {
    // After a successful start the flag stays set until PSEndTransaction clears it; only a failed
    // start clears it here.
    SetDatabaseFlag(kFlagProvider, true);
    try {
        database_->StartTransaction();
    } catch (...) {
        SetDatabaseFlag(kFlagProvider, false);
        throw;
    }
}

void TVRDDataSet::PSEndTransaction(bool commit) {
    // Attached for the call even when no start came first, so that the
    // component itself refuses a missing transaction.
    SetDatabaseFlag(kFlagProvider, true);
    // Runs after the commit or rollback and also when either throws.
    const TVRDScopeExit release([this] { SetDatabaseFlag(kFlagProvider, false); });
    if (commit)
        database_->Commit(true);
    else
        database_->Rollback();
}

bool TVRDDataSet::PSInTransaction() {
    return cursor_ != nullptr && cursor_->Session != nullptr && cursor_->Session->InTransaction;
}

namespace {
TVRDStatementRunner& RegisteredRunner() {
    // A local static is initialised on first use, so a runner may be registered even during
    // another file's static initialisation.
    static TVRDStatementRunner runner = nullptr;
    return runner;
}
}  // namespace

// The previous runner is returned so that a caller can put it back. Registering null makes
// PSExecuteStatement throw again.
TVRDStatementRunner RegisterStatementRunner(TVRDStatementRunner runner) {
    const TVRDStatementRunner previous = RegisteredRunner();
    RegisteredRunner() = runner;
    return previous;
}

int32_t TVRDDataSet::PSExecuteStatement(const std::string& sql, const data::TParams& params) {
    const TVRDStatementRunner runner = RegisteredRunner();
    if (runner == nullptr) throw EVRDException(kErrSqlServiceMissing, {"statement runner"});
    return runner(*this, sql, params);
}

bool TVRDDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet& delta) {
    if (!OnUpdateRecord) return false;
    // Starting from uaFail, a handler that leaves the action alone counts as not having applied
    // the update.
    TUpdateAction action = uaFail;
    OnUpdateRecord(delta, kind, action);
    return action == uaApplied;
}

void TVRDDataSet::PSReset() {
    TDataSet::PSReset();
    if (!Active()) return;
    // Closing and reopening an active dataset fetches its records anew; a closed one stays closed.
    SetActive(false);
    SetActive(true);
}

}  // namespace vrd
