/*
 * Builds the translation editor's controls under one parentless widget and keeps them in step with
 * the language set-up. A user's choice or click goes straight to a LangSetup method, and
 * StateChanged copies the set-up's target and enabled states back into the controls.
 * CreateControls has to run before the control accessors give anything but null; StateChanged may
 * come earlier and then touches Qt's own texts alone. A position in a language combo box is also
 * the language list number, in both directions.
 */
#include "app/services/ui/lang_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include "app/services/services.h"
#include "app/services/stored_items.h"
#include "app/services/guard.h"

namespace quarvel {

QIcon LanguageFlag(int list) {
    QPixmap flag;
    if (!flag.loadFromData(StoredResource(QStringLiteral("flags/%1.png").arg(list)), "PNG")) return QIcon();
    return QIcon(flag);
}

LangWidgets::LangWidgets(Services& services) : services_(services), capture_(services) {}

// Defined here and not in the header, where QWidget is only declared: deleting holder_ needs the
// complete type. Deleting the holder also frees the controls, its children.
LangWidgets::~LangWidgets() = default;

QComboBox* LangWidgets::MakeCombo(const char* name) {
    auto* combo = new QComboBox(holder_.get());
    combo->setObjectName(QLatin1String(name));
    combo->resize(145, 20);
    combo->setCursor(Qt::PointingHandCursor);
    combo->setIconSize(QSize(20, 14));
    QFont font = combo->font();
    TextCapture::AjustaFonte(font);
    combo->setFont(font);
    TranslationLookup& lang = services_.Lang();
    // Items go in by list number, so position n is list n. A language without a flag still gets
    // its entry, with an empty icon, and the later positions do not shift.
    for (int n = 0; n < TranslationLookup::kListCount; ++n)
        combo->addItem(LanguageFlag(n), lang.Tr(TranslationLookup::kLanguageLabels[static_cast<size_t>(n)]));
    return combo;
}

QPushButton* LangWidgets::MakeButton(const char* name, const QString& text, const QString& hint) {
    auto* button = new QPushButton(text, holder_.get());
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void LangWidgets::CreateControls() {
    if (holder_) return;
    // The holder must exist before the first MakeCombo or MakeButton, which take it as parent;
    // with a null parent the controls would have no owner.
    holder_ = std::make_unique<QWidget>();
    holder_->setObjectName(QStringLiteral("Componentes"));
    TranslationLookup& lang = services_.Lang();
    source_ = MakeCombo("ComboIdiomaOrigem");
    target_ = MakeCombo("ComboIdiomaDestino");
    target_->setProperty(kTargetLanguageProperty, true);
    source_->setCurrentIndex(lang.LangBase);
    searchEdit_ = new QLineEdit(holder_.get());
    searchEdit_->setObjectName(QStringLiteral("EditProcuraLang"));
    all_ = new QCheckBox(lang.Tr(Pt("T&odos")), holder_.get());
    all_->setObjectName(QStringLiteral("CheckTodos"));
    apply_ = MakeButton("BtnLangAplicar", lang.Tr(Pt("&Aplicar")), lang.Tr(Pt("Assimila a linguagem selecionada")));
    save_ = MakeButton("BtnLangGravar", lang.Tr(Pt("&Gravar")), lang.Tr(Pt("Salva todas as traduções")));
    cancel_ = MakeButton("BtnLangCancelar", lang.Tr(Pt("&Cancelar")), lang.Tr(Pt("Cancela o procedimento")));
    cancel_->hide();
    restore_ = MakeButton("BtnLangRestaurar", lang.Tr(Pt("&Restaurar")),
                          lang.Tr(Pt("Restaura o idioma padrão deste programa")));
    // Replaces the pointing hand that MakeButton has just set.
    restore_->setCursor(Qt::ArrowCursor);
    translateAll_ = MakeButton("BtnTraduzirTudo", lang.Tr(Pt("&Traduzir Tudo")),
                               lang.Tr(Pt("Traduz todas as linhas ainda não traduzidas")));
    translateLine_ = MakeButton("BtnTraduzirLinha", lang.Tr(Pt("Traduzir a &Linha")),
                                lang.Tr(Pt("Traduz a linha selecionada")));
    search_ = MakeButton("BtnProcuraLang", lang.Tr(Pt("&OK")), lang.Tr(Pt("Efetua a procura")));
    grid_ = new QTableView(holder_.get());
    grid_->setObjectName(QStringLiteral("GradeTraducao"));

    LangSetup& setup = services_.Languages();
    // activated fires for a user's choice only, so the setCurrentIndex in StateChanged does not
    // call SetTarget again.
    QObject::connect(target_, &QComboBox::activated, holder_.get(),
                     Guarded([&setup](int index) { setup.SetTarget(index); }));
    QObject::connect(apply_, &QPushButton::clicked, holder_.get(), Guarded([&setup] { setup.BtnLangAplicarClick(); }));
    QObject::connect(restore_, &QPushButton::clicked, holder_.get(),
                     Guarded([&setup] { setup.BtnLangRestaurarClick(); }));
    QObject::connect(save_, &QPushButton::clicked, holder_.get(), Guarded([&setup] { setup.GravaDicionario(); }));
    StateChanged();
}

void LangWidgets::StateChanged() {
    // Comes before the holder test so that Qt's texts follow the language even while no controls
    // exist.
    qtTexts_.Use(services_.Lang().LangAtual);
    if (!holder_) return;
    const LangSetup& setup = services_.Languages();
    if (target_->currentIndex() != setup.Target()) target_->setCurrentIndex(setup.Target());
    save_->setEnabled(setup.SaveEnabled());
    apply_->setEnabled(setup.ApplyEnabled());
    restore_->setEnabled(setup.RestoreEnabled());
}

}  // namespace quarvel
