#pragma once
// The audit log viewer's window (ViewLog): the user box ("Todos" first),
// the two date pickers (dates only; each keeps its time of day), the level
// box drawn with its icons, "Aplicar Filtro" (enabled from a change of a
// choice to the next filter or delete), "Excluir Log" and "Fechar", and the
// grid over the viewer's query through the dataset table model: the level
// column shows the level's icon, the date column the stamp as a date and
// time, an empty result nothing.

#include <QDialog>

#include "app/access/access_control.h"
#include "app/access/log_viewer.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QTableView;

namespace quarvel {

class DataSetTableModel;

class LogWindow : public QDialog, public AccessWindow {
public:
    explicit LogWindow(TViewLog& viewer, QWidget* parent = nullptr);
    ~LogWindow() override;

    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    QComboBox* ComboUsuario() const { return comboUsuario_; }
    QComboBox* ComboNivel() const { return comboNivel_; }
    QDateEdit* Data1() const { return data1_; }
    QDateEdit* Data2() const { return data2_; }
    QPushButton* BtFiltro() const { return btFiltro_; }
    QPushButton* BtExclui() const { return btExclui_; }
    QTableView* Grid() const { return grid_; }
    DataSetTableModel* Model() const { return model_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Changed();
    void Bind();

    TViewLog& viewer_;
    QComboBox* comboUsuario_ = nullptr;
    QComboBox* comboNivel_ = nullptr;
    QDateEdit* data1_ = nullptr;
    QDateEdit* data2_ = nullptr;
    QPushButton* btFiltro_ = nullptr;
    QPushButton* btExclui_ = nullptr;
    QPushButton* btFecha_ = nullptr;
    QTableView* grid_ = nullptr;
    DataSetTableModel* model_ = nullptr;
    bool shown_ = false;
    bool filling_ = false;
};

}  // namespace quarvel
