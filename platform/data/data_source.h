#pragma once
// Data sources and data links: how controls, detail datasets and queries
// follow a dataset.
//
// A TDataSource stands between one dataset and any number of links: the
// dataset sends its data events to its data sources, each data source
// raises its own events (OnStateChange, OnDataChange, OnUpdateData) and
// passes the event to its links, which turn it into the notices a link
// overrides:
//
//   data event         link notice                    data source event
//   deUpdateState      ActiveChanged, EditingChanged  OnStateChange
//                      (when they change)
//   deFieldChange      RecordChanged(field)           OnDataChange(field)
//   deRecordChange     RecordChanged(null)            OnDataChange(null)
//   deDataSetChange    DataSetChanged                 OnDataChange(null)
//   deDataSetScroll    DataSetScrolled                OnDataChange(null)
//   deLayoutChange     LayoutChanged                  OnDataChange(null)
//   deUpdateRecord     UpdateData                     OnUpdateData
//   deCheckBrowseMode  CheckBrowseMode
//
// A data link's defaults pass DataSetScrolled and LayoutChanged on to
// DataSetChanged, and DataSetChanged to RecordChanged(null).
//
// TMasterDataLink is the link of a detail dataset to its master: its change
// handler runs when the master moves to another record or its records
// change (not when a field of the current record changes), its disable
// handler when the master closes or the link loses its fields.

#include <functional>
#include <string>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/dataset_types.h"

namespace vrd::data {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
public:
    using TNotifyEvent = std::function<void(TDataSource& sender)>;
    using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

    explicit TDataSource(TComponent* owner);
    // A dataset freed first lets go of its data sources itself.
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // "Circular datalinks are not allowed" when dataSet follows this data
    // source through its masters.
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // The dataset's state, dsInactive when disabled or without a dataset.
    TDataSetState State() const { return state_; }
    // Whether dataSet follows this data source through its masters.
    bool IsLinkedTo(TDataSet* dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    // From the dataset.
    void DataEvent(TDataEvent event, TField* field);

private:
    friend class TDataLink;
    void UpdateState();

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> links_;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    virtual void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // The data source has an open dataset.
    bool Active() const { return active_; }
    // The dataset is in edit, insert or key state.
    bool Editing() const { return editing_; }

    // The link's own edits go to the record (once: a notice that arrives
    // while it runs is not passed on again).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void RecordChanged(TField* field) {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void CheckBrowseMode() {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField* field);
    void UpdateState();

    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

// A link whose owner is a dataset that follows the data source's dataset.
class TDetailDataLink : public TDataLink {
public:
    // "Circular datalinks are not allowed" when the data source's dataset is
    // the detail dataset or follows it.
    void SetDataSource(TDataSource* source) override;
    virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

    TDataSet* GetDetailDataSet() override { return &detail_; }
    // The master's fields, ";"-separated.
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names);
    // The master's fields of FieldNames while the link is active.
    const std::vector<TField*>& Fields() const { return fields_; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void LayoutChanged() override { ActiveChanged(); }
    void CheckBrowseMode() override;

private:
    TDataSet& detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

}  // namespace vrd::data
