#include "app/services/ui/text_capture.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "app/services/services.h"

namespace quarvel {

namespace {

using Translate = std::function<QString(const QString&)>;

// The capture's table: the widget kinds a window's components are matched
// against, in this order (the first kind a component is decides), each with
// the list its texts come from, whether its font is set ("Arial" 10,
// "Courier New" kept where noted) and which texts it takes.
//
//   kind              from            font                 texts
//   QCheckBox         source          -                    text, tooltip
//   QRadioButton      source          -                    text, tooltip
//   QPushButton       source, base    set                  text, tooltip
//   QToolButton       source          set unless Courier   text, tooltip
//   QLabel            source          set unless Courier   text (the 34
//                                                          Brazil-only labels
//                                                          emptied unless the
//                                                          source is 28)
//   QComboBox         source (target  set                  every item, the
//                     language: base)                      selected index
//                                                          kept; tooltip;
//                                                          "ComboBoxEstado?"
//                                                          untouched
//   QTabWidget        source          -                    tooltip, every
//                                                          tab's title and
//                                                          tooltip (not
//                                                          "PageControlComp")
//   QTableWidget      source          -                    every column's and
//                                                          row's header
//   QAbstractItemView source          set                  the model's column
//                                                          titles
//   QAction in a menu source (named   -                    text
//                     DocPersonal or
//                     DocNormal: base)
//   QAction (other)   base            -                    text, tooltip
// The main window's labels whose captions, and widgets whose tooltips,
// are translated from the base list.
constexpr const char* kMainWindowLabels[] = {"LAptoSel",   "DataInicialLabel", "DataFinalLabel", "MapLivreLabel",
                                             "LTemaBH",    "LPCoresBH",        "LPosicaoBH",     "LDadosBH",
                                             "LDadosPizza", "LTemaPizza",      "LPCoresPizza",   "LFormaPizza",
                                             "LDistLegPizza"};
constexpr const char* kMainWindowHints[] = {"SButExportBH", "SButExportPizza", "Imag1", "Imag2",
                                            "Imag3",        "Imag4",           "Imag5", "ImageLogo"};

bool IsCourier(const QFont& font) { return font.family() == QLatin1String("Courier New"); }

void SetFont(QWidget* w, bool keepCourier) {
    QFont font = w->font();
    if (keepCourier && IsCourier(font)) return;
    TextCapture::AjustaFonte(font);
    w->setFont(font);
}

// A state picker: "ComboBoxEstado" followed by one more character.
bool IsStatePicker(const QString& name) {
    return name.chopped(std::min<qsizetype>(1, name.size())).contains(QLatin1String("ComboBoxEstado"),
                                                                       Qt::CaseInsensitive);
}

bool InMenu(const QAction* action) {
    const auto objects = action->associatedObjects();
    return std::any_of(objects.begin(), objects.end(), [](QObject* o) { return qobject_cast<QMenu*>(o) != nullptr; });
}

}  // namespace

TextCapture::TextCapture(Services& services) : services_(services) {}

void TextCapture::AjustaFonte(QFont& font) {
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(10);
}

void TextCapture::Unregister(CapturedTexts* texts) {
    std::erase_if(owners_, [texts](const Owner& o) { return o.Texts == texts; });
}

const std::vector<QString>& TextCapture::BrazilOnlyLabels() {
    static const std::vector<QString> labels = [] {
        std::vector<QString> l;
        for (const char* report : {"ListRes", "HistHosp", "CtrlDiarioH", "CtrlDiarioV", "ListCateg", "ListProd",
                                   "ListApart", "MovApartOcup", "MovDia", "ListHosp", "NotCobr", "NotCobrPend",
                                   "ListLig", "ListBar", "MvToProd", "ListApartDispo"}) {
            l.push_back(QStringLiteral("RB") + QLatin1String(report) + QStringLiteral("LBCGC"));
            l.push_back(QStringLiteral("RB") + QLatin1String(report) + QStringLiteral("LBIE"));
        }
        l.push_back(QStringLiteral("RBListHospCGC"));
        l.push_back(QStringLiteral("RBListHospIE"));
        return l;
    }();
    return labels;
}

void TextCapture::CaptureAllWindows() {
    // A window may go while another is captured (one closed earlier and
    // deleted once events are handled): each is looked at only while alive.
    const QWidgetList windows = QApplication::topLevelWidgets();
    std::vector<QPointer<QWidget>> alive(windows.begin(), windows.end());
    for (const QPointer<QWidget>& w : alive) {
        if (w.isNull() || qobject_cast<QMenu*>(w.data()) != nullptr) continue;  // menus go with their window's actions
        CapturaTextosJanela(w.data());
    }
}

void TextCapture::CapturaTextosJanela(QWidget* window) {
    if (window == nullptr) return;
    TranslationLookup& lang = services_.Lang();
    const bool lookup = window->property(kLookupDialogProperty).toBool();
    const int sourceList = lookup ? lang.LangBase : lang.LangAtual;
    // A text shown in the language in force before this capture goes back
    // to its base phrase first: a switch back to Portuguese finds it, and
    // the base list never takes a translation as a phrase of its own.
    const auto toBase = [&](const QString& t) -> QString {
        if (t.isEmpty() || lang.LangAtual == lang.LangBase || lang.LangAtual < 0 ||
            lang.LangAtual >= TranslationLookup::kListCount)
            return t;
        const QStringList& shown = lang.ListLangDicionario[static_cast<size_t>(lang.LangAtual)].Items;
        const QStringList& phrases = lang.ListLangDicionario[static_cast<size_t>(lang.LangBase)].Items;
        if (phrases.contains(t)) return t;
        const qsizetype i = shown.indexOf(t);
        return i >= 0 && i < phrases.size() ? phrases[i] : t;
    };
    const Translate base = [&](const QString& t) {
        return lang.CadastraLang(toBase(t), lang.LangBase, lang.LangAtiva);
    };
    const Translate source = [&](const QString& t) { return lang.CadastraLang(t, sourceList, lang.LangAtiva); };

    SetFont(window, false);
    title_ = base(Pt("Perdanova").Base());

    // The month and day names, and the long date format.
    QStringList months, days;
    for (const char* m : {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro",
                          "outubro", "novembro", "dezembro"})
        months << base(QString::fromUtf8(m));
    for (const char* d : {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira",
                          "sábado"})
        days << base(QString::fromUtf8(d));
    const QString of = base(QStringLiteral("de"));
    services_.Formats().SetDateNames(months, days,
                                     QStringLiteral("dddd, d' ") + of + QStringLiteral(" 'mmmm' ") + of +
                                         QStringLiteral(" 'yyyy"));

    const bool editor = window->property(kTranslationEditorProperty).toBool();
    if (!window->windowTitle().isEmpty() && !editor) {
        if (window->objectName() == QLatin1String(kMainWindowName)) {
            if (auto* lang = window->findChild<QAction*>(QStringLiteral("CaptButLang"))) lang->setVisible(false);
            const QString caption = QStringLiteral("Quarvel - ") + title_;
            window->setWindowTitle(caption);
            if (QLabel* panel = window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))) panel->setText(caption);
            for (const char* name : kMainWindowLabels)
                if (auto* label = window->findChild<QLabel*>(QLatin1String(name))) label->setText(base(label->text()));
            for (const char* name : kMainWindowHints)
                if (auto* w = window->findChild<QWidget*>(QLatin1String(name))) w->setToolTip(base(w->toolTip()));
            // Its own components from the base list first; the table below
            // then passes them from the source list.
            for (QObject* object : window->findChildren<QObject*>()) {
                if (auto* action = qobject_cast<QAction*>(object)) {
                    if (!action->isSeparator()) action->setText(base(action->text()));
                } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
                    if (auto* tool = qobject_cast<QToolButton*>(button); tool != nullptr && tool->defaultAction())
                        continue;  // it shows its action
                    button->setText(base(button->text()));
                    button->setToolTip(base(button->toolTip()));
                } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
                    const int selected = combo->currentIndex();
                    for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, base(combo->itemText(i)));
                    combo->setCurrentIndex(selected);
                    combo->setToolTip(base(combo->toolTip()));
                } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
                    for (int i = 0; i < tabs->count(); ++i) {
                        tabs->setTabText(i, base(tabs->tabText(i)));
                        tabs->setTabToolTip(i, base(tabs->tabToolTip(i)));
                    }
                }
            }
        } else {
            window->setWindowTitle(base(window->windowTitle()));
        }
    }

    UserAccessValues values;
    values.NameLine = base(Pt("NOME").Base()) + QStringLiteral(" : :nome");
    values.LoginLine = base(Pt("LOGIN").Base()) + QStringLiteral(" : :login");
    values.PasswordLine = base(Pt("SENHA").Base()) + QStringLiteral(" : :senha");
    values.EmailLine = base(Pt("EMAIL").Base()) + QStringLiteral(" : :email");
    values.ProfileLine = base(Pt("PERFIL").Base()) + QStringLiteral(" : :perfil");
    values.Greeting = base(Pt("Olá").Base()) + QStringLiteral(" :nome,");
    values.Title = title_;
    for (const Owner& owner : owners_)
        if (owner.Window == window) owner.Texts->CaptureTexts(base, source, values);

    for (QObject* object : window->findChildren<QObject*>()) {
        const QString name = object->objectName();
        if (auto* action = qobject_cast<QAction*>(object)) {
            if (action->isSeparator()) continue;
            if (InMenu(action)) {
                const bool doc = name == QLatin1String("DocPersonal") || name == QLatin1String("DocNormal");
                action->setText((doc ? base : source)(action->text()));
            } else {
                action->setText(base(action->text()));
                action->setToolTip(base(action->toolTip()));
            }
            continue;
        }
        auto* w = qobject_cast<QWidget*>(object);
        if (w == nullptr) continue;
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setText(source(box->text()));
            box->setToolTip(source(box->toolTip()));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            radio->setText(source(radio->text()));
            radio->setToolTip(source(radio->toolTip()));
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            SetFont(button, false);
            button->setText(base(source(button->text())));
            button->setToolTip(base(source(button->toolTip())));
        } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
            SetFont(tool, true);
            if (tool->defaultAction() == nullptr) {
                tool->setText(source(tool->text()));
                tool->setToolTip(source(tool->toolTip()));
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            const auto& brazil = BrazilOnlyLabels();
            if (std::find(brazil.begin(), brazil.end(), name) != brazil.end()) {
                if (sourceList != 28) label->clear();
                continue;
            }
            SetFont(label, true);
            label->setText(source(label->text()));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (IsStatePicker(name)) continue;
            SetFont(combo, false);
            const Translate& items = combo->property(kTargetLanguageProperty).toBool() ? base : source;
            const int selected = combo->currentIndex();
            for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, items(combo->itemText(i)));
            combo->setCurrentIndex(selected);
            combo->setToolTip(source(combo->toolTip()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            if (name == QLatin1String("PageControlComp")) continue;
            tabs->setToolTip(source(tabs->toolTip()));
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, source(tabs->tabText(i)));
                tabs->setTabToolTip(i, source(tabs->tabToolTip(i)));
            }
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* item = table->horizontalHeaderItem(c)) item->setText(source(item->text()));
            for (int r = 0; r < table->rowCount(); ++r)
                if (QTableWidgetItem* item = table->verticalHeaderItem(r)) item->setText(source(item->text()));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            QAbstractItemModel* model = view->model();
            if (model == nullptr) continue;
            SetFont(view, false);
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString title = model->headerData(c, Qt::Horizontal).toString();
                if (!title.isEmpty()) model->setHeaderData(c, Qt::Horizontal, source(title));
            }
        }
    }
    services_.Scr().ProcessPendingEvents();
}

}  // namespace quarvel
