/*
 * Keeps an in-memory copy of a dataset's visible fields and rows, so Qt views can draw without
 * moving the dataset's cursor. Dataset events arrive through the private data link: a change of
 * state or content rebuilds the copy in Reload, while a scroll only updates the current row
 * number. names_, titles_ and each row in rows_ share one column index, so they must be filled
 * together.
 */
#include "app/services/ui/dataset_model.h"

#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

DataSetTableModel::DataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), source_(std::make_unique<vrd::data::TDataSource>(nullptr)) {
    SetDataSource(source_.get());
}

// Members are destroyed before base classes, so source_ dies before the TDataLink part; unlinking
// first keeps the link from pointing at a dead source.
DataSetTableModel::~DataSetTableModel() { SetDataSource(nullptr); }

void DataSetTableModel::SetDataSet(vrd::data::TDataSet* dataSet) {
    source_->SetDataSet(dataSet);
    Reload();
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const QVariant& v = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    if (role == Qt::DisplayRole) return v.isValid() ? v.toString() : QString();
    if (role == Qt::UserRole) return v;
    return {};
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return titles_.value(section);
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString DataSetTableModel::FieldName(int column) const { return names_.value(column); }

int DataSetTableModel::Column(const QString& fieldName) const {
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void DataSetTableModel::SetTitle(int column, const QString& title) {
    if (column < 0 || column >= titles_.size()) return;
    titles_[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetTableModel::DataSetScrolled(int) {
    vrd::data::TDataSet* ds = DataSet();
    // The walk in Reload moves the cursor too, so scrolls met while loading_ is set are ignored.
    // RecNo is taken as counting from 1 and rows count from 0: record 3 gives row 2, and 0 or less
    // gives row 0.
    if (loading_ || ds == nullptr || !ds->Active()) return;
    const int64_t n = ds->RecNo();
    current_ = ds->IsEmpty() ? -1 : static_cast<int>(n > 0 ? n - 1 : 0);
}

void DataSetTableModel::Reload() {
    if (loading_) return;
    loading_ = true;
    beginResetModel();
    rows_.clear();
    current_ = -1;
    vrd::data::TDataSet* ds = DataSet();
    // Saved before the lists are cleared: old titles are found again by field name, so a title
    // follows its field even when the column's position changes.
    const QStringList oldNames = names_;
    const QStringList oldTitles = titles_;
    names_.clear();
    titles_.clear();
    std::vector<vrd::data::TField*> fields;
    if (ds != nullptr && ds->Active()) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            vrd::data::TField& f = ds->Fields(i);
            if (!f.Visible()) continue;
            fields.push_back(&f);
            const QString name = FromEngine(f.FieldName());
            names_.push_back(name);
            // A title given to the same column stays across reloads.
            const int old = oldNames.indexOf(name);
            titles_.push_back(old >= 0 ? oldTitles[old] : FromEngine(f.DisplayLabel()));
        }
        if (!ds->IsEmpty()) {
            // Must be read before First() moves the cursor, since current_ is worked out from it
            // after the walk.
            const int64_t n = ds->RecNo();
            ds->DisableControls();
            const auto bookmark = ds->GetBookmark();
            for (ds->First(); !ds->Eof(); ds->Next()) {
                std::vector<QVariant> row;
                for (vrd::data::TField* f : fields)
                    row.push_back(f->IsNull() ? QVariant() : QVariant(FromEngine(f->AsString())));
                rows_.push_back(std::move(row));
            }
            // The row is put back before controls are enabled again, so listeners do not wake up
            // at the end of the walk.
            ds->GotoBookmark(bookmark);
            ds->EnableControls();
            current_ = static_cast<int>(n > 0 ? n - 1 : 0);
        }
    }
    endResetModel();
    loading_ = false;
}

}  // namespace quarvel
