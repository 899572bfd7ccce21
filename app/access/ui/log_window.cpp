/*
 * Builds the audit log dialog and connects its controls to the TViewLog it is given. The handlers
 * of the choice controls store the new value in the viewer and call Changed, which updates the
 * filter button; a new query comes back through OnQueryChanged, where Bind attaches it to the
 * table model. The first show event runs the viewer's Show and fills the user box, with filling_
 * holding back the handlers meanwhile. The viewer must outlive the window, as the destructor still
 * writes to it.
 */
#include "app/access/ui/log_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "app/access/ui/access_widgets.h"
#include "app/services/guard.h"
#include "app/services/text.h"
#include "app/services/ui/dataset_model.h"
#include "platform/rtl/date_text.h"

namespace quarvel {

namespace {

QDate ToQDate(vrd::rtl::TDateTime value) {
    uint16_t y = 0, m = 0, d = 0;
    vrd::rtl::DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

// The picker's date with the time of day the bound had.
vrd::rtl::TDateTime WithDate(vrd::rtl::TDateTime bound, const QDate& date) {
    // The whole part of a TDateTime is the day and the fraction the time, so a bound of 45000.75
    // moved to day 45010 becomes 45010.75 and stays at 18:00.
    const double time = bound - std::floor(bound);
    return vrd::rtl::EncodeDate(static_cast<uint16_t>(date.year()), static_cast<uint16_t>(date.month()),
                                static_cast<uint16_t>(date.day())) +
           time;
}

// The grid's cells: the level as its icon, the stamp as a date and time.
class LogGridDelegate : public QStyledItemDelegate {
public:
    LogGridDelegate(DataSetTableModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString field = model_.FieldName(index.column());
        if (field.compare(QStringLiteral("nivel"), Qt::CaseInsensitive) == 0) {
            // The option arrives const, so a copy is changed. Without its text the style draws
            // just the cell's background and selection, and the icon then goes on top instead of
            // over the level's digit.
            QStyleOptionViewItem o = option;
            initStyleOption(&o, index);
            o.text.clear();
            o.features &= ~QStyleOptionViewItem::HasDisplay;
            const QWidget* widget = option.widget;
            QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
            LogLevelIcon(index.data().toInt()).paint(painter, QRect(option.rect.left() + 5, option.rect.top(), 16, 16));
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    // Changing the text here rather than in paint lets the base class do the drawing, so the date
    // column keeps the normal alignment, colours and selection.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (model_.FieldName(index.column()).compare(QStringLiteral("data"), Qt::CaseInsensitive) == 0) {
            vrd::rtl::TDateTime when = 0;
            // A stamp that cannot be decoded is shown as stored, so the row does not lose its date
            // cell.
            option->text = DecodeLogStamp(index.data().toString(), when)
                               ? FromEngine(vrd::rtl::DateTimeToStr(when))
                               : index.data().toString();
        }
    }

private:
    DataSetTableModel& model_;
};

}  // namespace

LogWindow::LogWindow(TViewLog& viewer, QWidget* parent) : QDialog(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("ViewLog"));
    const TLogControlFormMSG& texts = viewer_.Access().BuiltinTexts.Log;
    setWindowTitle(texts.WindowCaption);
    resize(720, 460);

    auto label = [this](const char* name, const QString& text) { return NamedLabel(this, name, text); };
    QLabel* lbDescricao = HeadingLabel(this, "lbDescricao", texts.LabelDescription);

    comboUsuario_ = new QComboBox(this);
    comboUsuario_->setObjectName(QStringLiteral("ComboUsuario"));
    data1_ = new QDateEdit(this);
    data1_->setObjectName(QStringLiteral("data1"));
    data2_ = new QDateEdit(this);
    data2_->setObjectName(QStringLiteral("data2"));
    for (QDateEdit* d : {data1_, data2_}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    comboNivel_ = new QComboBox(this);
    comboNivel_->setObjectName(QStringLiteral("ComboNivel"));
    comboNivel_->setIconSize(QSize(16, 16));
    // Items are added in level order because the handler below stores the box's index directly as
    // the level.
    for (int i = 0; i < viewer_.Levels().size(); ++i) comboNivel_->addItem(LogLevelIcon(i), viewer_.Levels()[i]);

    auto button = [this](const char* name, const QString& caption) { return NamedButton(this, name, caption); };
    btFiltro_ = button("btfiltro", texts.BtFilter);
    btFiltro_->setEnabled(false);
    btExclui_ = button("btexclui", texts.BtDelete);
    btFecha_ = button("btfecha", texts.BtClose);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DBGrid1"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    model_ = new DataSetTableModel(this);
    grid_->setModel(model_);
    // The delegate holds a reference to the model, so the model must exist first. A view does not
    // take ownership of its delegate; the grid as parent is what deletes it.
    grid_->setItemDelegate(new LogGridDelegate(*model_, grid_));

    auto* choices = new QGridLayout;
    choices->addWidget(label("lbUsuario", texts.LabelUser), 0, 0);
    choices->addWidget(comboUsuario_, 1, 0);
    auto* dates = new QHBoxLayout;
    dates->addWidget(data1_);
    dates->addWidget(data2_);
    choices->addWidget(label("lbData", texts.LabelDate), 0, 1);
    choices->addLayout(dates, 1, 1);
    choices->addWidget(label("lbNivel", texts.LabelLevel), 0, 2);
    choices->addWidget(comboNivel_, 1, 2);
    choices->addWidget(btFiltro_, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btExclui_);
    buttons->addStretch(1);
    buttons->addWidget(btFecha_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbDescricao);
    layout->addLayout(choices);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    filling_ = true;
    // The pickers take the day alone; the bounds in Choice keep their time, which WithDate carries
    // over when a date is changed.
    data1_->setDate(ToQDate(viewer_.Choice.Lower));
    data2_->setDate(ToQDate(viewer_.Choice.Upper));
    comboNivel_->setCurrentIndex(0);
    filling_ = false;

    // Set before the first show, so that a query opened by the viewer's Show can already reach
    // Bind.
    viewer_.OnQueryChanged = [this] { Bind(); };
    connect(comboUsuario_, &QComboBox::currentIndexChanged, this, Guarded([this] {
                // Clearing and refilling the box in showEvent also changes its index; without this
                // test that would count as a choice made by the user.
                if (filling_) return;
                viewer_.ChooseUser(comboUsuario_->currentIndex());
                Changed();
            }));
    connect(comboNivel_, &QComboBox::currentIndexChanged, this, Guarded([this] {
                if (filling_) return;
                viewer_.Choice.Level = comboNivel_->currentIndex();
                Changed();
            }));
    connect(data1_, &QDateEdit::dateChanged, this, Guarded([this](const QDate& d) {
                if (filling_) return;
                viewer_.Choice.Lower = WithDate(viewer_.Choice.Lower, d);
                Changed();
            }));
    connect(data2_, &QDateEdit::dateChanged, this, Guarded([this](const QDate& d) {
                if (filling_) return;
                viewer_.Choice.Upper = WithDate(viewer_.Choice.Upper, d);
                Changed();
            }));
    connect(btFiltro_, &QPushButton::clicked, this, Guarded([this] {
                viewer_.ApplyFilter();
                // The viewer decides whether filtering is still on offer, so the button is read
                // back after the call; the delete handler does the same.
                btFiltro_->setEnabled(viewer_.FilterEnabled());
            }));
    connect(btExclui_, &QPushButton::clicked, this, Guarded([this] {
                viewer_.Delete();
                btFiltro_->setEnabled(viewer_.FilterEnabled());
            }));
    connect(btFecha_, &QPushButton::clicked, this, &QDialog::reject);
}

LogWindow::~LogWindow() {
    // The callback captures this window and would be left pointing at a destroyed object if the
    // viewer kept it.
    viewer_.OnQueryChanged = nullptr;
    // The model is a child and is destroyed later, in the base class destructor, so it lets go of
    // the viewer's query here.
    model_->SetDataSet(nullptr);
}

void LogWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog gets a show event again when it is hidden and reopened; the flag keeps the viewer
    // from being started and the user box refilled a second time.
    if (shown_) return;
    // Set before the guarded work, so a failure there is not tried again at the next show.
    shown_ = true;
    RunGuarded([this] {
        viewer_.Show();
        filling_ = true;
        comboUsuario_->clear();
        comboUsuario_->addItems(viewer_.UserNames());
        // Index 0 is the first of the viewer's user names; the change is made while filling_ is
        // still set, so ChooseUser is not called.
        comboUsuario_->setCurrentIndex(0);
        filling_ = false;
    });
}

void LogWindow::Changed() {
    // The viewer is told first, because FilterEnabled is read from it straight afterwards.
    viewer_.ChoiceChanged();
    btFiltro_->setEnabled(viewer_.FilterEnabled());
}

void LogWindow::Bind() {
    model_->SetDataSet(viewer_.Query());
    const TLogControlFormMSG& texts = viewer_.Access().BuiltinTexts.Log;
    // Titles go by column number, so the query must deliver level, message, user and stamp in this
    // order. The delegate goes by field name instead.
    model_->SetTitle(0, texts.ColLevel);
    model_->SetTitle(1, texts.ColMessage);
    model_->SetTitle(2, texts.ColUser);
    model_->SetTitle(3, texts.ColDate);
    grid_->setColumnWidth(0, 44);
    grid_->setColumnWidth(1, 380);
    // The first two columns have fixed widths, and the last one, the date, takes up the space left
    // over.
    grid_->horizontalHeader()->setStretchLastSection(true);
}

}  // namespace quarvel
