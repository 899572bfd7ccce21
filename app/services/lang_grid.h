#pragma once
// The translation editor's grid table RegLang: one row per phrase of the
// dictionary, one text field per language, and the Boolean Traduzido.
//
// Fields: 0 is Traduzido; 1 to 35 are the dictionary's languages in list
// order (field k holds entry i of list k - 1); 36 to 45 are ten languages
// without a list, kept hidden. Texts are at most 300 characters.
//
// Rows are kept in the order they were added (the order the writer visits
// them); the grid shows them in the order "Langpt", by the "pt" field.
// Row numbers below are places in that shown order.
//
// The editor's rules live here, without widgets: the rows grown from the
// lists (CarregaGradeLang), the columns shown (a source and a target
// language, or every language with "Todos"), the marks, the search, the
// clearing tools, "Repetir Texto", the caption count, and the writing of
// the grid into the lists. An edit enables Save (and so disables Apply),
// unless a long loop runs.

#include <QString>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "app/services/translation.h"

namespace quarvel {

class Services;

class RegLangTable : public TranslationGrid {
public:
    static constexpr int kLanguageFields = 45;
    static constexpr int kVisibleLanguages = TranslationLookup::kListCount;
    static constexpr int kFieldCount = kLanguageFields + 1;
    static constexpr int kTraduzido = 0;
    static constexpr int kMaxText = 300;
    // The hidden fields' codes and Portuguese labels (fields 36 to 45).
    static const std::array<std::string_view, kLanguageFields - kVisibleLanguages> kHiddenCodes;
    static const std::array<Phrase, kLanguageFields - kVisibleLanguages> kHiddenLabels;

    struct Row {
        bool Traduzido = false;
        std::array<QString, kLanguageFields> Text;
        // field 1..45
        const QString& Field(int field) const { return Text[static_cast<size_t>(field - 1)]; }
    };

    explicit RegLangTable(Services& services);

    // The field's name ("Traduzido", or the language code) and label.
    static QString FieldName(int field);
    QString FieldLabel(int field) const;
    // The field of list n.
    static int ListField(int list) { return list + 1; }
    // Whether the field is neither empty nor one blank.
    static bool Filled(const QString& text) { return !text.isEmpty() && text != QLatin1String(" "); }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const Row& At(int row) const { return rows_[order_[static_cast<size_t>(row)]]; }
    QString Text(int row, int field) const;
    bool Traduzido(int row) const { return At(row).Traduzido; }

    // The current row (-1 while empty).
    int Current() const { return current_; }
    void SetCurrent(int row);

    // ---- columns
    int Source() const { return source_; }
    int Target() const { return target_; }
    // MontaColunasTraducao: the lists shown beside each other (list numbers).
    void SetLanguages(int source, int target);
    bool All() const { return all_; }
    // TodosClick: every language, then the rows marked.
    void SetAll(bool all);
    // The fields shown, in the grid's order: Traduzido first.
    const std::vector<int>& Columns() const { return columns_; }
    // ColunaSomenteLeitura: the base list's column is read-only.
    bool ReadOnly(int field) const;
    // AtualizaTituloTraducao's text: "Tradução - " count " frases", the count
    // multiplied by the languages shown with "Todos".
    QString Caption() const;

    // ---- growth
    // Rows for the dictionary entries the grid lacks; with reposition the
    // table is emptied first and the first row made current.
    void CarregaGradeLang(bool reposition);

    // ---- edits
    // An edit by the user: the text (cut at 300) stored; Save on.
    void SetText(int row, int field, const QString& text);
    void SetTraduzido(int row, bool value);
    // MarcaLinhasTraduzidas: with "Todos", a row is marked when every
    // shown language up to the first gap is filled; otherwise when the
    // target is not empty. Save keeps its state; Apply is its opposite.
    void MarcaLinhasTraduzidas(bool mark);
    // ProcuraTraducaoClick: the first row whose field, in the columns from
    // the source on, starts with text (letter case ignored). False when
    // nothing matches or the text is empty.
    bool Procura(const QString& text, int& row, int& field) const;

    // ---- popup menu
    bool LimpaCelulaEnabled(int row, int field) const;
    bool LimpaColunaEnabled(int field) const;
    // The clearing of a row, the table and "Repetir Texto" need "Todos".
    bool AllToolsEnabled() const { return all_; }
    void LimpaCelula(int row, int field);
    void LimpaLinha(int row);
    // Ask first; then every row from the first, progress reported, until
    // done or the stop flag is cleared. Save on, Apply off.
    void LimpaColuna(int field);
    void LimpaTabela();
    // Asks a text (the current cell's first) and puts it in every language
    // but "pt", marking the row.
    void RepetirTexto(int row, int field);

    // The stop flag of the long loops: set when one starts, cleared by
    // Cancel.
    bool KeepRunning = false;
    bool LoopRunning() const { return loop_; }
    // The machine translation's loops: their edits say nothing about Save.
    void SetLoopRunning(bool running) { loop_ = running; }

    // ---- writing (steps 1 to 4 of Save): the lists of the shown languages'
    // fields emptied, then every row, in the order added, written into
    // every one of them (an empty cell as one blank), so that they stay
    // aligned: a repeated base phrase keeps one row, its cells merged.
    void WriteLists();

    // TranslationGrid
    bool CurrentTranslated() const override { return current_ >= 0 && At(current_).Traduzido; }
    int RecNo() const override { return current_ + 1; }
    int RecordCount() const override { return RowCount(); }

    // The grid is told: everything changed; rows appended at the end of the
    // table (the shown order is rebuilt); one row changed.
    std::function<void()> OnReset;
    std::function<void(int row)> OnRowChanged;
    std::function<void()> OnCaption;

private:
    void Order();
    void Edited();
    void BuildColumns();
    bool RunLoop(const QString& question, const std::function<void(int row)>& each);
    Row& Mutable(int row) { return rows_[order_[static_cast<size_t>(row)]]; }

    Services& services_;
    std::vector<Row> rows_;
    std::vector<size_t> order_;
    int current_ = -1;
    int source_ = TranslationLookup::kBaseList;
    int target_ = TranslationLookup::kDefaultList;
    bool all_ = false;
    bool loop_ = false;
    std::vector<int> columns_;
};

}  // namespace quarvel
