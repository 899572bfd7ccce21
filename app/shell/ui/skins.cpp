/*
 * Lays a Qt style sheet file over the whole application and lets the user pick, drop or download
 * one. The selectors of a sheet are first rewritten to require a dynamic property; that property
 * is then set on the existing widgets, and the sheet goes to qApp. While a sheet is in force, an
 * event filter on qApp marks widgets made later. A non-empty sheet_ is itself the "skin on" state,
 * and menusOff_ decides whether menu and status bars count as skinned, so a change of it needs a
 * new marking pass.
 */
#include "app/shell/ui/skins.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QWidget>

#include "app/services/crypt_msg.h"
#include "app/services/option_dialogs.h"
#include "app/services/services.h"
#include "app/services/web.h"

namespace quarvel {

namespace {

// NarrowSelector spells this name out again in its literal; the two must stay equal, or no rule
// matches a widget.
const char* const kSkinned = "quarvelSkin";

// One selector narrowed: the mark goes on its last compound, before its
// pseudo-states and sub-controls.
QString NarrowSelector(const QString& selector) {
    const QString s = selector.trimmed();
    if (s.isEmpty()) return s;
    qsizetype start = 0;
    // Scans backwards for the last combinator: in "QFrame > QLabel:hover" it stops at the space
    // before QLabel, so the result is QFrame > QLabel[quarvelSkin="true"]:hover and the frame
    // itself needs no mark.
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (s.at(i).isSpace() || s.at(i) == QLatin1Char('>')) {
            start = i + 1;
            break;
        }
    qsizetype at = s.indexOf(QLatin1Char(':'), start);
    if (at < 0) at = s.size();
    return s.left(at) + QStringLiteral("[quarvelSkin=\"true\"]") + s.mid(at);
}

}  // namespace

QString Skins::Narrowed(const QString& sheet) {
    QString text = sheet;
    // Comments go first, since a brace or comma inside one would be taken for the sheet's own.
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QString out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), pos);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        // A rule without its closing brace is dropped, as is text after the last rule; a sheet
        // with no complete rule gives an empty result, which Apply refuses.
        if (close < 0) break;
        QStringList selectors = text.mid(pos, open - pos).split(QLatin1Char(','));
        for (QString& s : selectors) s = NarrowSelector(s);
        out += selectors.join(QStringLiteral(", ")) + QLatin1Char(' ') + text.mid(open, close - open + 1) +
               QLatin1Char('\n');
        pos = close + 1;
    }
    return out;
}

Skins::Skins(Services& services, Web& web) : services_(services), web_(web) {}

Skins::~Skins() {
    if (Active()) Off();
}

bool Skins::Apply(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QString sheet = Narrowed(QString::fromUtf8(in.readAll()));
    if (sheet.isEmpty()) return false;
    // Has to come before sheet_ is assigned, because Active() reads sheet_; replacing one skin by
    // another keeps the filter already installed.
    if (!Active()) qApp->installEventFilter(this);
    sheet_ = sheet;
    // Marked before the sheet is set, so that its rules find their widgets at once.
    MarkAll();
    qApp->setStyleSheet(sheet_);
    return true;
}

// The marks stay on the widgets, where they match nothing without the sheet; the next Apply goes
// over them all again.
void Skins::Off() {
    if (!Active()) return;
    qApp->removeEventFilter(this);
    sheet_.clear();
    qApp->setStyleSheet(QString());
}

void Skins::Mark(QWidget* widget) {
    bool skinned = widget->property(kTagProperty).toInt() != kUnskinnedTag;
    if (menusOff_) {
        // The walk starts at the widget itself and climbs, so a label inside the status bar loses
        // the skin along with the bar.
        for (QWidget* w = widget; w != nullptr && skinned; w = w->parentWidget())
            if (qobject_cast<QMenuBar*>(w) != nullptr || qobject_cast<QStatusBar*>(w) != nullptr) skinned = false;
    }
    // An unset property also reads as false, hence the isValid test: without it an unskinned
    // widget would never get its mark, and the event filter would try again at each Polish.
    if (widget->property(kSkinned).toBool() == skinned && widget->property(kSkinned).isValid()) return;
    widget->setProperty(kSkinned, skinned);
    // Qt does not re-evaluate property selectors when a property changes; the style has to be
    // taken off and put on again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void Skins::MarkAll() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        Mark(top);
        for (QWidget* w : top->findChildren<QWidget*>()) Mark(w);
    }
}

bool Skins::eventFilter(QObject* watched, QEvent* e) {
    // A widget made while the skin is on is marked before it is drawn.
    if (e->type() == QEvent::Polish && watched->isWidgetType()) {
        QWidget* w = static_cast<QWidget*>(watched);
        if (!w->property(kSkinned).isValid()) Mark(w);
    }
    return QObject::eventFilter(watched, e);
}

// The flag is kept even with no skin on, so a later Apply honours it. It is no counter: one
// AtivaSkins ends any number of these calls.
void Skins::DesativaSkins() {
    menusOff_ = true;
    if (Active()) MarkAll();
    services_.Lang().ResgataCarregaLangListas(false);
}

void Skins::AtivaSkins() {
    menusOff_ = false;
    if (Active()) MarkAll();
    services_.Lang().ResgataCarregaLangListas(true);
}

void Skins::FormCreate() {
    Settings& config = services_.Config();
    const QString path = config.ReadString(QStringLiteral("Config"), QStringLiteral("SkinPath"));
    if (config.ReadString(QStringLiteral("Config"), QStringLiteral("Skin")) == QStringLiteral("Ativo") &&
        QFileInfo::exists(path)) {
        DialogFolder = QFileInfo(path).absolutePath();
        Apply(path);
    }
}

void Skins::ConfigSkinExecute() {
    Services& s = services_;
    Dialogs& dlg = s.Dlg();
    const QString title = QLatin1Char('\'') + s.Tr(Pt("Perdanova")) + QLatin1Char('\'');
    if (dlg.ShowMessageDlg(s.Tr(Pt("Atenção, este recurso permite mudar a aparência visual do programa ")) + title +
                               s.Tr(Pt(" usando arquivos externos chamados Skins. Deseja continuar?")),
                           kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        return;
    if (!s.Options().GroupBoxDialog(QStringLiteral("SkinsOPC"))) return;
    Settings& config = s.Config();
    const auto off = [&] {
        config.WriteString(QStringLiteral("Config"), QStringLiteral("Skin"), QString());
        config.WriteString(QStringLiteral("Config"), QStringLiteral("SkinPath"), QString());
        Off();
        dlg.ShowMessageDlg(s.Tr(Pt("Desativação concluída com sucesso!")), kMsgInformacao, kButtonsOK);
    };
    switch (s.Options().OpcaoSelecionada) {
        case 0: {
            QString file = DialogFolder.isEmpty() ? QString() : DialogFolder + QLatin1Char('/');
            if (!dlg.OpenFile(s.Tr(Pt("Selecione o Skin")), QStringLiteral("Skins (*.skn)"), file) || file.isEmpty())
                return;
            if (!QFileInfo::exists(file)) return s.MSGNotFileExists(file);
            // The skin is shown before the question, so the user judges it on screen; only a Yes
            // writes it to the settings.
            Apply(file);
            if (dlg.ShowMessageDlg(s.Tr(Pt("Deseja manter as configurações de layout atuais?")), kMsgConfirme,
                                   kButtonsYesNo, 10) == kAnswerYes) {
                config.WriteString(QStringLiteral("Config"), QStringLiteral("Skin"), QStringLiteral("Ativo"));
                config.WriteString(QStringLiteral("Config"), QStringLiteral("SkinPath"), file);
                return;
            }
            // Any other answer removes the skin and clears both settings, including those of a
            // skin used before this one.
            return off();
        }
        case 1:
            return off();
        case 2: {
            const QString folder = config.ReadString(QStringLiteral("Web"), QStringLiteral("Skins"));
            if (folder.isEmpty()) return;
            const QString name = QLatin1String(CryptMSG::kSkinArchive);
            web_.BaixarArquivo(folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name,
                               s.AplicationDataPath() + name, DownloadCheck{64 * 1024 * 1024, QByteArray("PK")});
            return;
        }
        default:
            return;
    }
}

}  // namespace quarvel
