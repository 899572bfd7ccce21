#pragma once
// The one adapter through which windows show datasets: a read-only Qt table
// model over a data link. Its columns are the dataset's visible fields,
// titled by their display labels; its rows are read when the dataset opens
// or changes (the dataset is walked under disabled controls and put back on
// its row), and the dataset's current row is the model's current row.
// Values are shown as the fields' text; the raw text is also under
// Qt::UserRole, a null as an invalid value.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/data/data_source.h"

namespace quarvel {

class DataSetTableModel : public QAbstractTableModel, private vrd::data::TDataLink {
public:
    explicit DataSetTableModel(QObject* parent = nullptr);
    ~DataSetTableModel() override;

    // The dataset shown (nullptr: none; the model is then empty). The
    // dataset must outlive the model or be unset first.
    void SetDataSet(vrd::data::TDataSet* dataSet);
    vrd::data::TDataSet* DataSet() const { return TDataLink::DataSet(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The field name of a column (empty out of range); the column of a
    // field name (letter case ignored; -1 when none).
    QString FieldName(int column) const;
    int Column(const QString& fieldName) const;
    // A title of its own for a column.
    void SetTitle(int column, const QString& title);
    // The dataset's current row (-1 when empty).
    int CurrentRow() const { return current_; }

private:
    void ActiveChanged() override { Reload(); }
    void DataSetChanged() override { Reload(); }
    void DataSetScrolled(int) override;
    void Reload();

    std::unique_ptr<vrd::data::TDataSource> source_;
    QStringList names_;
    QStringList titles_;
    // A null is an invalid value.
    std::vector<std::vector<QVariant>> rows_;
    int current_ = -1;
    bool loading_ = false;
};

}  // namespace quarvel
