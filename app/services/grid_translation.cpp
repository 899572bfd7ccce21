/*
 * Fills the empty cells of the grid by sending the source column's phrases to the translator. Both
 * commands mark the loop as running and go through TraduzLinha, which walks one row's target
 * columns and has TraduzCelula write each cell. The table's KeepRunning flag is the shared stop
 * signal: pending events are processed after each cell, so it can be cleared there, and it is
 * tested between columns and between rows. Local Done objects undo the loop state however a
 * command ends.
 */
#include "app/services/grid_translation.h"

#include "app/services/dialogs.h"
#include "app/services/lang_grid.h"
#include "app/services/lang_setup.h"
#include "app/services/services.h"
#include "app/services/web_translate.h"

namespace quarvel {

namespace {

// How often a reset by the peer is retried without a question.
constexpr int kResetRetries = 3;

// Reset falls to the default, once its silent retries are used up. Other never gets this far,
// since TraduzLinha returns on it before asking.
Phrase Question(TranslationFailure::Kind kind) {
    switch (kind) {
        case TranslationFailure::TimedOut:
            return Pt("Houve uma falha na conexão, você deseja tentar continuar a tradução?");
        case TranslationFailure::Unreachable:
            return Pt("A conexão não está acessível, você deseja tentar continuar a tradução?");
        default:
            return Pt("A conexão foi interrompida, você deseja tentar continuar a tradução?");
    }
}

}  // namespace

GridTranslation::GridTranslation(Services& services, RegLangTable& table, Translator& translator)
    : services_(services), table_(table), translator_(translator) {}

void GridTranslation::Enable(bool enable) {
    if (EnableWindow) EnableWindow(enable);
}

void GridTranslation::TraduzCelula(int row, const QString& phrase, int sourceField, int targetField) {
    const qsizetype amp = phrase.indexOf(QLatin1Char('&'));
    // An "&" at the very end marks no letter, so it counts as no accelerator.
    const bool hasAccel = amp >= 0 && amp + 1 < phrase.size();
    const QChar a = hasAccel ? phrase[amp + 1] : QChar();
    QString plain = phrase;
    // The translator gets the phrase without any "&"; the accelerator is put back into the answer
    // afterwards.
    plain.remove(QLatin1Char('&'));
    const QString r = translator_.TraduzFraseWeb(plain, RegLangTable::FieldName(sourceField),
                                                 RegLangTable::FieldName(targetField));
    QString field;
    if (!hasAccel) {
        field = r;
    } else {
        QString r1 = r;
        // Marks every occurrence of the letter in its own case first; the extra marks are removed
        // below.
        r1.replace(a, QStringLiteral("&") + a, Qt::CaseSensitive);
        if (r1.contains(QLatin1Char('&'))) {
            field = r1;
        } else {
            // No match in the phrase's own case, so the other case is tried. For "&Excluir"
            // answered by "Delete", "E" is not found and "e" gives "D&el&et&e". If neither case
            // occurs, the cell has no accelerator.
            const bool upper = a.unicode() >= 'A' && a.unicode() <= 'Z';
            const QChar other = upper ? a.toLower() : a.toUpper();
            field = r;
            field.replace(other, QStringLiteral("&") + other, Qt::CaseSensitive);
        }
        // Only the first mark may stay, so "D&el&et&e" ends as "D&elete".
        const qsizetype first = field.indexOf(QLatin1Char('&'));
        if (first >= 0) {
            QString tail = field.mid(first + 1);
            tail.remove(QLatin1Char('&'));
            field = field.left(first + 1) + tail;
        }
    }
    // These look at the original phrase, not at the answer: "< Voltar" answered by "Back" is
    // stored as "< Back".
    if (phrase.startsWith(QLatin1Char(' '))) field.prepend(QLatin1Char(' '));
    if (phrase.startsWith(QLatin1Char('<'))) field.prepend(QStringLiteral("< "));
    if (phrase.endsWith(QLatin1Char(' '))) field.append(QLatin1Char(' '));
    if (phrase.endsWith(QLatin1Char('>'))) field.append(QStringLiteral(" >"));
    table_.SetText(row, targetField, field);
    if (FocusCell) FocusCell(row, targetField);
    // Lets the grid repaint and a click on Cancel be handled before the next cell.
    services_.Scr().ProcessPendingEvents();
}

bool GridTranslation::TraduzLinha(int row) {
    LangSetup& setup = services_.Languages();
    // Remembered to be put back on each way out. Under TraduzTudoClick it is already off by now,
    // and that command restores the real state itself.
    const bool restore = setup.RestoreEnabled();
    table_.KeepRunning = true;
    Enable(false);
    const int pt = RegLangTable::ListField(services_.Lang().LangBase);
    const std::vector<int> columns = table_.Columns();
    // The first two columns are never targets. With fewer than two, the fallback goes unused,
    // because the loop starts at column 2.
    const int source = columns.size() > 1 ? columns[1] : pt;
    bool wrote = false;
    for (size_t c = 2; c < columns.size() && table_.KeepRunning; ++c) {
        // Repeated for each column because the failure path below switches it back.
        setup.SetRestoreEnabled(false);
        // With all languages shown, progress counts columns: 5 columns report 1 to 3 of 3.
        // Otherwise TraduzTudoClick reports rows.
        if (table_.All())
            if (RecordLoopProgress* progress = services_.Progress())
                progress->ProcessTranslationGrid(table_, static_cast<int>(c) - 1, true,
                                                 static_cast<int>(columns.size()) - 2);
        const int field = columns[c];
        const QString phrase = table_.Text(row, source);
        // Filled cells are left alone, so running the command again only closes the gaps.
        if (phrase.isEmpty() || field == pt || RegLangTable::Filled(table_.Text(row, field))) continue;
        int resets = 0;
        for (;;) {
            try {
                TraduzCelula(row, phrase, source, field);
                wrote = true;
                break;
            } catch (const TranslationFailure& failure) {
                // Done before any decision, because the two returns below skip the restoring at
                // the end of the method.
                Enable(true);
                setup.SetRestoreEnabled(restore);
                if (services_.Dlg().WaitWin().IsOpen()) services_.Dlg().WaitWin().WaitWindowCancelClick();
                if (failure.FailureKind == TranslationFailure::Other) return false;
                // A reset by the peer is retried at once, a few times; the
                // others ask (and so does a peer that keeps resetting).
                const bool retryAtOnce = failure.FailureKind == TranslationFailure::Reset && ++resets <= kResetRetries;
                // The count is per cell: resets 1 to 3 retry silently, and the fourth and later
                // ones ask. Yes repeats the same cell.
                if (!retryAtOnce &&
                    services_.Dlg().ShowMessageDlg(services_.Tr(Question(failure.FailureKind)), kMsgConfirme,
                                                   kButtonsYesNo) != kAnswerYes) {
                    table_.SetCurrent(row);
                    if (table_.OnCaption) table_.OnCaption();
                    return false;
                }
                table_.SetCurrent(row);
                Enable(false);
            }
        }
    }
    // A stopped row, or one where nothing was written, is not marked. Stopping still returns true,
    // so the caller must test KeepRunning itself.
    if (table_.KeepRunning && wrote) table_.SetTraduzido(row, true);
    Enable(true);
    setup.SetRestoreEnabled(restore);
    return true;
}

void GridTranslation::TraduzLinhaClick() {
    const int row = table_.Current();
    if (row < 0) return;
    table_.SetLoopRunning(true);
    // The destructor also runs when an exception other than TranslationFailure passes through
    // TraduzLinha.
    struct Done {
        GridTranslation& t;
        ~Done() {
            t.table_.SetLoopRunning(false);
            t.table_.KeepRunning = false;
        }
    } done{*this};
    TraduzLinha(row);
    // What was written is an edit to save.
    services_.Languages().SetSaveEnabled(true);
}

void GridTranslation::TraduzTudoClick() {
    LangSetup& setup = services_.Languages();
    const bool restore = setup.RestoreEnabled();
    Enable(false);
    setup.SetRestoreEnabled(false);
    table_.KeepRunning = true;
    table_.SetLoopRunning(true);
    const int remembered = table_.Current();
    WaitWindow& wait = services_.Dlg().WaitWin();
    wait.Show(false);
    // Covers the normal end, a stop, a refused retry and an exception alike. The window is tested
    // first, as the failure path may already have dismissed it.
    struct Done {
        GridTranslation& t;
        int row;
        bool restore;
        ~Done() {
            t.table_.SetLoopRunning(false);
            t.table_.KeepRunning = false;
            t.table_.SetCurrent(row);
            t.services_.Languages().SetSaveEnabled(true);
            if (t.table_.OnCaption) t.table_.OnCaption();
            WaitWindow& w = t.services_.Dlg().WaitWin();
            if (w.IsOpen()) w.Close();
            t.Enable(true);
            t.services_.Languages().SetRestoreEnabled(restore);
        }
    } done{*this, remembered, restore};
    const int count = table_.RowCount();
    for (int row = 0; row < count; ++row) {
        table_.SetCurrent(row);
        if (!table_.All())
            if (RecordLoopProgress* progress = services_.Progress())
                progress->ProcessTranslationGrid(table_, row + 1, true, count);
        // KeepRunning must be tested before the call: TraduzLinha sets it to true on entry, and a
        // stop made since the last row would be lost.
        if (!table_.Traduzido(row) && table_.KeepRunning)
            if (!TraduzLinha(row)) break;
        if (!table_.KeepRunning) break;
    }
}

}  // namespace quarvel
