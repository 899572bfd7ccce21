/*
 * Passes a dataset's state and events through a data source to its links, and from a master link
 * on to its detail dataset. The source works out its state from the enabled flag and the dataset
 * and stores it; each link derives its active and editing flags from that, and both drop events
 * while inactive. UpdateState must therefore run after a change of dataset, source or enabled
 * flag. Source and link point at each other, and the destructor of either breaks the tie.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"

namespace vrd::data {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    Destroying();
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
    if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
    // Example: dataSet follows source S, S shows dataset M, and M follows this source. The first
    // round finds S, the second finds this source and gives true. The seen list ends the walk on a
    // ring of masters that does not include this source.
    std::vector<TDataSet*> seen;
    while (dataSet != nullptr) {
        TDataSource* master = dataSet->GetDataSource();
        if (master == nullptr) return false;
        if (master == this) return true;
        if (std::find(seen.begin(), seen.end(), dataSet) != seen.end()) return false;
        seen.push_back(dataSet);
        dataSet = master->DataSet();
    }
    return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError("Circular datalinks are not allowed");
    if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::UpdateState() {
    const TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive;
    const bool changed = state != state_;
    // Stored before the links are told, since each link reads it back through State().
    state_ = state;
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->UpdateState();
    if (changed && OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
    // Handled ahead of the inactive test, because this is the event that can bring the source out
    // of dsInactive.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) return;
    // A link's handler may detach or free other links; walking a copy and looking each one up
    // first skips those.
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, field);
    switch (event) {
        case deFieldChange:
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default: break;
    }
}

TDataLink::~TDataLink() {
    if (dataSource_ != nullptr) {
        auto& links = dataSource_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_ != nullptr) {
        auto& links = dataSource_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    dataSource_ = source;
    if (dataSource_ != nullptr) dataSource_->links_.push_back(this);
    UpdateState();
}

void TDataLink::UpdateState() {
    const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
    const bool active = state != dsInactive;
    const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
    if (active != active_) {
        // The flags are set before the notices so that handlers read the new values. Going from
        // dsEdit to dsInactive calls ActiveChanged alone; going from dsInactive to dsEdit calls
        // ActiveChanged, then EditingChanged.
        active_ = active;
        // An inactive link edits nothing.
        if (!active) editing_ = false;
        ActiveChanged();
    }
    if (active_ && editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::UpdateRecord() {
    if (updating_) return;
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        // Left set, the flag would make this link ignore later record changes and updates.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    if (!active_) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(event == deFieldChange ? field : nullptr);
            break;
        case deDataSetChange: DataSetChanged(); break;
        case deDataSetScroll: DataSetScrolled(0); break;
        case deLayoutChange: LayoutChanged(); break;
        case deUpdateRecord: UpdateRecord(); break;
        case deCheckBrowseMode: CheckBrowseMode(); break;
        default: break;
    }
}

void TDetailDataLink::SetDataSource(TDataSource* source) {
    TDataSet* detail = GetDetailDataSet();
    if (source != nullptr && detail != nullptr && detail->IsLinkedTo(source))
        DatabaseError("Circular datalinks are not allowed");
    TDataLink::SetDataSource(source);
}

void TMasterDataLink::SetFieldNames(const std::string& names) {
    if (names == fieldNames_) return;
    fieldNames_ = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    // Emptied first, so no old field pointers remain when the link is inactive or the lookup
    // throws.
    fields_.clear();
    if (Active() && !fieldNames_.empty()) fields_ = DataSet()->GetFieldList(fieldNames_);
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::RecordChanged(TField* field) {
    // Scrolls and dataset changes arrive here with a null field through the base defaults. Fields
    // are filled only for an active link, so once the empty test is passed DataSource() is not
    // null.
    if (field != nullptr || fields_.empty() || DataSource()->State() == dsSetKey) return;
    if (OnMasterChange) OnMasterChange();
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_.Active()) detail_.CheckBrowseMode();
}

}  // namespace vrd::data
