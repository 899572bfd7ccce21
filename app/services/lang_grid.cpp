/*
 * Keeps the translation editor's rows and carries them from the dictionary lists and back.
 * CarregaGradeLang appends rows from the lists, the edit and clearing methods change cells, and
 * WriteLists returns the result to the lists. Callers name rows by shown place, which order_ maps
 * to a position in rows_, so Order must run after rows are added or removed. Long clearing runs
 * share loop_ and KeepRunning, and the callbacks tell the grid what to redraw.
 */
#include "app/services/lang_grid.h"

#include <QHash>
#include <algorithm>

#include "app/services/dialogs.h"
#include "app/services/lang_setup.h"
#include "app/services/services.h"

namespace quarvel {

const std::array<std::string_view, RegLangTable::kLanguageFields - RegLangTable::kVisibleLanguages>
    RegLangTable::kHiddenCodes = {"ja", "ar", "be", "zh-CN", "ko", "ka", "el", "fa", "ru", "th"};

// Position i here and in kHiddenCodes describes the same field, so entries must be added or moved
// in pairs.
const std::array<Phrase, RegLangTable::kLanguageFields - RegLangTable::kVisibleLanguages>
    RegLangTable::kHiddenLabels = {Pt("japonês"), Pt("árabe"),   Pt("bielo-russo"), Pt("chinês"), Pt("coreano"),
                                   Pt("georgiano"), Pt("grego"), Pt("persa"),       Pt("russo"),  Pt("tailandês")};

// Builds the columns at once so that Columns() is usable before any row is loaded; the callbacks
// are still unset and are skipped.
RegLangTable::RegLangTable(Services& services) : services_(services) { BuildColumns(); }

QString RegLangTable::FieldName(int field) {
    if (field == kTraduzido) return QStringLiteral("Traduzido");
    // Fields count from 1 and both arrays from 0: field 1 takes the first visible code, and field
    // 36 gives 36 - 1 - 35 = 0, the first hidden one.
    const std::string_view code = field <= kVisibleLanguages
                                      ? TranslationLookup::kLanguageCodes[static_cast<size_t>(field - 1)]
                                      : kHiddenCodes[static_cast<size_t>(field - 1 - kVisibleLanguages)];
    return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

QString RegLangTable::FieldLabel(int field) const {
    TranslationLookup& lang = services_.Lang();
    if (field == kTraduzido) return lang.Tr(Pt("Traduzido"));
    if (field <= kVisibleLanguages) return lang.Tr(TranslationLookup::kLanguageLabels[static_cast<size_t>(field - 1)]);
    return lang.Tr(kHiddenLabels[static_cast<size_t>(field - 1 - kVisibleLanguages)]);
}

QString RegLangTable::Text(int row, int field) const {
    if (row < 0 || row >= RowCount() || field < 0 || field > kLanguageFields) return {};
    if (field == kTraduzido) return At(row).Traduzido ? QStringLiteral("S") : QStringLiteral("N");
    return At(row).Field(field);
}

void RegLangTable::SetCurrent(int row) {
    // The empty case must leave first: clamping between 0 and -1 is undefined.
    if (rows_.empty()) {
        current_ = -1;
        return;
    }
    current_ = std::clamp(row, 0, RowCount() - 1);
}

void RegLangTable::Order() {
    // "Langpt": by the Portuguese text, ties in the order added.
    const size_t pt = static_cast<size_t>(ListField(TranslationLookup::kBaseList) - 1);
    order_.resize(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Sorts positions and not the rows, because WriteLists depends on rows_ staying in the order
    // of arrival. The stable sort keeps that order among equal texts.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        return QString::compare(rows_[a].Text[pt], rows_[b].Text[pt], Qt::CaseInsensitive) < 0;
    });
}

// ---- columns

void RegLangTable::BuildColumns() {
    // The marker column must stay first: Procura starts at column 1 and Caption subtracts one for
    // it.
    columns_ = {kTraduzido, ListField(source_), ListField(target_)};
    if (all_) {
        for (int field = 1; field <= kVisibleLanguages; ++field)
            if (field != ListField(source_) && field != ListField(target_)) columns_.push_back(field);
    }
    if (OnReset) OnReset();
    if (OnCaption) OnCaption();
}

void RegLangTable::SetLanguages(int source, int target) {
    source_ = std::clamp(source, 0, kVisibleLanguages - 1);
    target_ = std::clamp(target, 0, kVisibleLanguages - 1);
    BuildColumns();
}

void RegLangTable::SetAll(bool all) {
    all_ = all;
    BuildColumns();
    // Marks are worked out anew when all languages are turned on; turning them off leaves the
    // marks as they stand.
    if (all_) MarcaLinhasTraduzidas(true);
}

bool RegLangTable::ReadOnly(int field) const { return field == ListField(services_.Lang().LangBase); }

QString RegLangTable::Caption() const {
    TranslationLookup& lang = services_.Lang();
    long long count = RowCount();
    // The marker column holds no phrase. With 35 different languages shown there are 36 columns,
    // so 100 rows count as 3500 phrases.
    if (all_) count *= static_cast<long long>(columns_.size()) - 1;
    return lang.Tr(Pt("Tradução")) + QStringLiteral(" - ") + QString::number(count) + lang.Tr(Pt(" frases"));
}

// ---- growth

void RegLangTable::CarregaGradeLang(bool reposition) {
    TranslationLookup& lang = services_.Lang();
    if (reposition) rows_.clear();
    // Taken after the clearing above, so a reposition starts from entry 0 and an ordinary call
    // from the first entry not yet in the table.
    const qsizetype first = static_cast<qsizetype>(rows_.size());
    const qsizetype count = lang.ListLangDicionario[static_cast<size_t>(lang.LangBase)].Items.size();
    // A plain call with nothing new ends without touching the grid. A reposition goes on even with
    // no entries, since the emptied table has to be shown.
    if (!reposition && count <= first) return;
    for (qsizetype i = first; i < count; ++i) {
        Row row;
        bool any = false;
        for (int k = 1; k <= kVisibleLanguages; ++k) {
            const LangList& list = lang.ListLangDicionario[static_cast<size_t>(k - 1)];
            if (list.Items.size() < i) continue;
            any = true;
            row.Traduzido = list.Description == QLatin1String("S");
            // A list shorter than the base list leaves its cell empty.
            if (i < list.Items.size()) row.Text[static_cast<size_t>(k - 1)] = list.Items[i].left(kMaxText);
        }
        if (any) rows_.push_back(std::move(row));
    }
    const bool grew = static_cast<qsizetype>(rows_.size()) > first;
    // Comes before the callbacks, because a listener reading rows through At needs order_ to match
    // rows_.
    Order();
    if (reposition || current_ >= RowCount()) SetCurrent(0);
    // Covers the first rows arriving without a reposition, when the current row is still -1.
    if (current_ < 0 && !rows_.empty()) current_ = 0;
    if (OnReset) OnReset();
    if (OnCaption) OnCaption();
    // After a reposition first is 0, so any loaded row turns Save on.
    if (grew) services_.Languages().SetSaveEnabled(true);
}

// ---- edits

void RegLangTable::Edited() {
    // Edits made by a running loop say nothing about Save until it ends.
    if (!loop_) services_.Languages().SetSaveEnabled(true);
}

// Stores the text without sorting again, so the row keeps its shown place and a loop over row
// numbers does not skip or repeat rows.
void RegLangTable::SetText(int row, int field, const QString& text) {
    if (field < 1 || field > kLanguageFields || row < 0 || row >= RowCount()) return;
    QString& cell = Mutable(row).Text[static_cast<size_t>(field - 1)];
    const QString value = text.left(kMaxText);
    // The comparison uses the cut text: a change beyond character 300 is no change, and neither
    // the grid nor Save hears of it.
    if (cell == value) return;
    cell = value;
    if (OnRowChanged) OnRowChanged(row);
    Edited();
}

void RegLangTable::SetTraduzido(int row, bool value) {
    if (row < 0 || row >= RowCount() || Mutable(row).Traduzido == value) return;
    Mutable(row).Traduzido = value;
    if (OnRowChanged) OnRowChanged(row);
    Edited();
}

void RegLangTable::MarcaLinhasTraduzidas(bool mark) {
    LangSetup& setup = services_.Languages();
    const bool save = setup.SaveEnabled();
    const int target = ListField(target_);
    // Writes to the rows directly and not through SetTraduzido, which would report rows one by one
    // and turn Save on; a single OnReset follows instead.
    for (Row& row : rows_) {
        if (all_) {
            bool value = false;
            for (int field = 1; field <= kVisibleLanguages; ++field) {
                value = mark && Filled(row.Field(field));
                // The first gap settles the row. With mark false the first field already ends the
                // loop, so the row is unmarked.
                if (!value) break;
            }
            row.Traduzido = value;
        } else {
            row.Traduzido = mark && !row.Field(target).isEmpty();
        }
    }
    setup.SetSaveEnabled(save);
    if (OnReset) OnReset();
}

bool RegLangTable::Procura(const QString& text, int& row, int& field) const {
    if (text.isEmpty()) return false;
    // Columns are the outer loop: a match in the source column at row 90 wins over one in the
    // target column at row 0. Column 0 is the marker and has no text to search.
    for (size_t c = 1; c < columns_.size(); ++c) {
        for (int r = 0; r < RowCount(); ++r) {
            if (At(r).Field(columns_[c]).startsWith(text, Qt::CaseInsensitive)) {
                row = r;
                field = columns_[c];
                return true;
            }
        }
    }
    return false;
}

// ---- popup menu

bool RegLangTable::LimpaColunaEnabled(int field) const {
    return field >= 1 && field <= kLanguageFields && field != ListField(services_.Lang().LangBase);
}

bool RegLangTable::LimpaCelulaEnabled(int row, int field) const {
    return LimpaColunaEnabled(field) && row >= 0 && row < RowCount() && Filled(At(row).Field(field));
}

void RegLangTable::LimpaCelula(int row, int field) {
    if (!LimpaColunaEnabled(field) || row < 0 || row >= RowCount()) return;
    SetText(row, field, QString());
    // The mark goes even when the cell was already empty, because SetText returns early then but
    // this line still runs.
    if (At(row).Traduzido) SetTraduzido(row, false);
}

void RegLangTable::LimpaLinha(int row) {
    // Runs through the hidden languages too; the base language is left out by LimpaColunaEnabled,
    // so the row keeps its phrase.
    for (int field = 1; field <= kLanguageFields; ++field)
        if (LimpaColunaEnabled(field)) LimpaCelula(row, field);
}

// Asks, then calls each for the rows in shown order. False means the user declined; a run that was
// stopped midway still returns true.
bool RegLangTable::RunLoop(const QString& question, const std::function<void(int row)>& each) {
    Dialogs& dlg = services_.Dlg();
    if (dlg.ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes) return false;
    KeepRunning = true;
    loop_ = true;
    // Ends the run on any way out, an exception included: both flags fall and Save comes on once,
    // in place of the edits that stayed silent while loop_ was set.
    struct Done {
        RegLangTable& t;
        ~Done() {
            t.loop_ = false;
            t.KeepRunning = false;
            t.services_.Languages().SetSaveEnabled(true);
        }
    } done{*this};
    const int count = RowCount();
    // The stop flag is looked at between rows, so a cancelled run ends after a whole row and keeps
    // what it has cleared so far.
    for (int row = 0; row < count && KeepRunning; ++row) {
        // Moves the current row along so that RecNo and CurrentTranslated answer for the row in
        // progress.
        current_ = row;
        each(row);
        if (RecordLoopProgress* progress = services_.Progress())
            progress->ProcessTranslationGrid(*this, row + 1, true, count);
    }
    return true;
}

void RegLangTable::LimpaColuna(int field) {
    if (!LimpaColunaEnabled(field)) return;
    RunLoop(services_.Tr(Pt("Deseja realmente limpar a coluna?")), [&](int row) { LimpaCelula(row, field); });
}

void RegLangTable::LimpaTabela() {
    RunLoop(services_.Tr(Pt("Deseja realmente limpar a tabela?")), [&](int row) { LimpaLinha(row); });
}

void RegLangTable::RepetirTexto(int row, int field) {
    if (row < 0 || row >= RowCount()) return;
    QString text = Text(row, field);
    // The marker's text would be "S" or "N", which is no use as a proposal, so the box starts
    // empty.
    if (field == kTraduzido) text.clear();
    if (!services_.Dlg().InputBox(services_.Tr(Pt("Digite o texto")), services_.Tr(Pt("Texto:")), text)) return;
    // An empty answer changes nothing, so this tool cannot be used to clear a row.
    if (text.isEmpty()) return;
    const int pt = ListField(services_.Lang().LangBase);
    for (int f = 1; f <= kLanguageFields; ++f)
        if (f != pt) SetText(row, f, text);
    SetTraduzido(row, true);
}

// ---- writing

// Every list gets one cell of every row written, so that the n-th phrase
// of a language is always the translation of the n-th base phrase. A base
// phrase met again (a dictionary written elsewhere, or two blanks) keeps
// its first row, whose empty cells take the later row's: skipping it in
// the base list alone would shift every later translation by one.
void RegLangTable::WriteLists() {
    TranslationLookup& lang = services_.Lang();
    const size_t base = static_cast<size_t>(lang.LangBase);
    auto cell = [](const QString& text) { return text.isEmpty() ? QStringLiteral(" ") : text; };
    // In the order the rows were added, with each row's mark.
    struct Written {
        std::array<QString, kVisibleLanguages> Text;
        bool Traduzido = false;
    };
    std::vector<Written> written;
    // Maps a base phrase to its index in written; an index stays valid when the vector grows,
    // where a pointer would not.
    QHash<QString, size_t> rowOf;
    for (const Row& row : rows_) {
        // An empty base phrase and a single blank give the same key, so such rows are merged.
        // Letter case counts here, unlike in Order: "Sim" and "sim" stay two entries.
        const QString key = cell(row.Text[base]);
        const auto found = rowOf.constFind(key);
        if (found == rowOf.cend()) {
            rowOf.insert(key, written.size());
            Written w;
            for (size_t n = 0; n < w.Text.size(); ++n) w.Text[n] = cell(row.Text[n]);
            w.Traduzido = row.Traduzido;
            written.push_back(std::move(w));
            continue;
        }
        Written& first = written[*found];
        // Fills gaps but never replaces a translation. If "Sim" comes twice, with an empty English
        // cell first and "Yes" later, one entry with "Yes" is written, still with the first row's
        // mark.
        for (size_t n = 0; n < first.Text.size(); ++n)
            if (!Filled(first.Text[n]) && Filled(row.Text[n])) first.Text[n] = row.Text[n];
    }
    // Covers the languages that have a list; text in the hidden fields is not written. The lists
    // are refilled from the same vector, so they end with equal lengths.
    for (size_t n = 0; n < static_cast<size_t>(kVisibleLanguages); ++n) {
        LangList& list = lang.ListLangDicionario[n];
        list.Items.clear();
        for (const Written& w : written) list.Items.append(w.Text[n]);
        // A list's mark is that of the last row written.
        if (!written.empty()) list.Description = written.back().Traduzido ? QStringLiteral("S") : QStringLiteral("N");
    }
}

}  // namespace quarvel
