/*
 * Puts one translation list in force, records the choice in the settings and writes the shipped
 * dictionary to disk when none is there. IniciaLang has to run first: it empties the lists, loads
 * the file, then applies the stored language or falls back to the base one. Applying and falling
 * back both go through CapturaTextosTudo, which hands the texts to the shared TranslationLookup.
 * LangAtual, LangDestino and LangRestaura carry the state between these steps, so the order in
 * which they are set matters.
 */
#include "app/services/lang_setup.h"

#include <QFile>
#include <QFileInfo>

#include "app/services/lang_dictionary.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kLang = QStringLiteral("Lang");
const QString kNewLang = QStringLiteral("NewLang");
// Raising this number alone only rewrites the stored marker: IniciaLang discards old files by its
// own comparison with 80.
constexpr int kDictionaryGeneration = 81;
const QString kDictionaryFile = QStringLiteral("lang.lng");

// The option lines that offer bank slips, by option list and line.
struct BrazilOnlyLine {
    const char* Key;
    int Line;
};
constexpr BrazilOnlyLine kBankSlipLines[] = {{"PrintFechOPC", 22}, {"PrintListResOPC", 8}, {"PrintRecepOPC", 19}};

}  // namespace

LangSetup::LangSetup(Services& services) : services_(services), grid_(services) {}

RegLangTable& LangSetup::Grid() {
    // The first call ties the grid to the lookup. The handlers keep a pointer to this object, so
    // it must outlive their use.
    if (!gridTied_) {
        gridTied_ = true;
        TranslationLookup& lang = services_.Lang();
        lang.RegLang = &grid_;
        lang.OnListGrown = [this](int) { grid_.CarregaGradeLang(false); };
        lang.OnDictionaryLoaded = [this] { grid_.CarregaGradeLang(true); };
        // The first filling is no edit.
        const bool save = saveEnabled_;
        grid_.CarregaGradeLang(true);
        SetSaveEnabled(save);
    }
    return grid_;
}

QString LangSetup::DictionaryPath() const { return services_.AplicationDataPath() + kDictionaryFile; }

void LangSetup::Changed() {
    if (controls_ != nullptr) controls_->StateChanged();
}

void LangSetup::SetTarget(int list) {
    target_ = list;
    Changed();
}

void LangSetup::SetSaveEnabled(bool enabled) {
    saveEnabled_ = enabled;
    // A language is applied only from a saved dictionary.
    applyEnabled_ = !enabled;
    Changed();
}

void LangSetup::IniciaLang() {
    TranslationLookup& lang = services_.Lang();
    Settings& config = services_.Config();
    lang.LangAtiva = false;
    if (controls_ != nullptr) controls_->CreateControls();
    for (LangList& list : lang.ListLangPadrao) list = LangList{};
    for (LangList& list : lang.ListLangDicionario) list = LangList{};
    lang.LangBase = TranslationLookup::kBaseList;

    bool generationRead = false;
    // Text that is no number, empty text included, counts as an old generation: "80" and ""
    // discard the file and the stored language, "81" keeps both.
    const int generation = config.ReadString(kConfig, kNewLang).toInt(&generationRead);
    if (!generationRead || generation <= 80) {
        services_.ExcluirArquivoExtraido(kDictionaryFile, false);
        config.WriteString(kConfig, kLang, QString());
    }
    const QString stored = config.ReadString(kConfig, kLang);
    if (stored.isEmpty()) {
        lang.LangAtual = TranslationLookup::kDefaultList;
    } else {
        bool number = false;
        lang.LangAtual = stored.toInt(&number);
        if (!number || lang.LangAtual < 0 || lang.LangAtual >= TranslationLookup::kListCount)
            throw AppError({Pt("O idioma gravado nas configurações não é válido: "), stored});
    }
    lang.LangRestaura = 0;

    const QString path = DictionaryPath();
    // An existing dictionary is kept with its edits. The end of this block closes the new file,
    // which puts its bytes on disk before CarregaLang reads it.
    if (!QFileInfo::exists(path)) {
        const QByteArray shipped = StoredItemContent(kStoredDictionary);
        QFile file(path);
        if (!shipped.isEmpty() && file.open(QIODevice::WriteOnly)) file.write(shipped);
    }
    if (config.ReadString(kConfig, kNewLang) != QString::number(kDictionaryGeneration))
        config.WriteString(kConfig, kNewLang, QString::number(kDictionaryGeneration));

    bool inForce = false;
    if (QFileInfo::exists(path)) {
        try {
            CarregaLang(lang, path);
            const QString title = Pt("Perdanova").Base();
            const QStringList& base = lang.ListLangDicionario[static_cast<size_t>(lang.LangBase)].Items;
            // A base list that is empty or holds just the title counts as unusable; the throw
            // lands in the catch below, so its text is not shown.
            bool holdsMore = false;
            for (const QString& entry : base) {
                if (entry != title) {
                    holdsMore = true;
                    break;
                }
            }
            if (!holdsMore) throw AppError({QStringLiteral("Cannot open file \"") + path + QLatin1Char('"')});
            if (lang.LangAtual != lang.LangBase) {
                target_ = lang.LangAtual;
                BtnLangAplicarClick();
            }
            inForce = true;
        } catch (const std::exception&) {
            inForce = false;
        }
    }
    if (!inForce) VoltaIdiomaBase();
    saveEnabled_ = false;
    target_ = lang.LangAtual;
    Changed();
}

void LangSetup::BtnLangAplicarClick() {
    TranslationLookup& lang = services_.Lang();
    lang.LangAtiva = true;
    lang.LangDestino = target_;
    // The capture must run while LangAtual still names the old language, because the module's
    // labels are registered under it; the new number is set afterwards.
    CapturaTextosTudo();
    // LangRestaura of 0 means a plain apply: target 5 gives 5. During a restore it is 18, so
    // target 5 still gives 18.
    lang.LangAtual = lang.LangRestaura != 0 ? lang.LangRestaura : target_;
    restoreEnabled_ = target_ != TranslationLookup::kDefaultList;
    Changed();
    MainWindowSeam* main = services_.MainWindow();
    if (main != nullptr) {
        main->ShowLanguageFlag(lang.LangRestaura != 0 ? target_ : lang.LangAtual);
        main->SetRestoreLanguageVisible(restoreEnabled_);
    }
    services_.Config().WriteString(kConfig, kLang, QString::number(lang.LangAtual));
    // The capture refilled the working pair under the old LangAtual, so it is refilled under the
    // new one.
    lang.ResgataCarregaLangListas(false);
    if (main == nullptr) return;
    NotBrLang();
    main->RefreshBoard();
    services_.Dlg().ShowMessageDlg(services_.Tr(Pt("É preciso reabrir este programa para que a linguagem "
                                                   "selecionada seja completamente assimilada!")),
                                   kMsgInformacao, kButtonsOK);
}

// Reuses the apply step by setting LangRestaura around it. The target keeps its old value until
// that step is over; the flag, first drawn from the old target, is then corrected.
void LangSetup::BtnLangRestaurarClick() {
    TranslationLookup& lang = services_.Lang();
    lang.LangRestaura = TranslationLookup::kDefaultList;
    BtnLangAplicarClick();
    if (MainWindowSeam* main = services_.MainWindow()) main->ShowLanguageFlag(TranslationLookup::kDefaultList);
    lang.LangRestaura = 0;
    lang.LangDestino = TranslationLookup::kDefaultList;
    restoreEnabled_ = false;
    if (MainWindowSeam* main = services_.MainWindow()) main->SetRestoreLanguageVisible(false);
    target_ = TranslationLookup::kDefaultList;
    Changed();
}

// LangAtual changes before the capture here, so the labels are registered as base texts. The
// settings stay untouched, so the next start tries the stored choice again.
void LangSetup::VoltaIdiomaBase() {
    TranslationLookup& lang = services_.Lang();
    lang.LangAtual = lang.LangBase;
    CapturaTextosTudo();
}

void LangSetup::NotBrLang() {
    const TranslationLookup& lang = services_.Lang();
    const bool brazil = lang.LangAtual == lang.LangBase;
    for (const BrazilOnlyLine& at : kBankSlipLines) {
        for (OptionListItem& item : services_.Options().ListGroupBox.Items) {
            if (item.Key != QLatin1String(at.Key) || at.Line >= item.Lines.size()) continue;
            // The line is emptied rather than removed, so the lines after it keep their positions
            // and kBankSlipLines stays right.
            item.Lines[at.Line] = brazil ? Pt("Emitir Boleto, Carnê ou Recibo").Base() : QString();
        }
    }
    if (MainWindowSeam* main = services_.MainWindow()) main->SetBrazilOnlyVisible(brazil);
}

void LangSetup::CapturaTextosTudo() {
    TranslationLookup& lang = services_.Lang();
    lang.CadastraLang(Pt("Perdanova").Base(), lang.LangBase, false);
    if (controls_ != nullptr) controls_->CaptureWindows();
    CapturaTextosModulo(module_, lang.LangAtual);
    lang.ResgataCarregaLangListas(false);
}

void LangSetup::CapturaTextosModulo(DisplayLabels* module, int list) {
    if (module == nullptr) return;
    TranslationLookup& lang = services_.Lang();
    module->VisitDisplayLabels(
        [&](const QString& label) { return lang.CadastraLang(label, list, lang.LangAtiva); });
}

void LangSetup::GravaDicionario() {
    // Until Grid has been called, the table was never filled from the lists and has nothing to
    // write back.
    if (gridTied_) grid_.WriteLists();
    WriteDictionary(services_.Lang(), DictionaryPath());
    saveEnabled_ = false;
    applyEnabled_ = true;
    Changed();
}

}  // namespace quarvel
