// The input dialogs' rules apart from their windows: dialog units, edit
// masks, the end-date and password rules, the option lists, and the
// scripted dialogs applying the same date rule.

#include "app/services/input_rules.h"

#include <gtest/gtest.h>

#include "app/services/option_lists.h"
#include "app/services/services.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel {
namespace {

// Feeds fixed values to the layout, mask, refusal and option-list code and compares exact results,
// then runs two cases through Services. The earlier tests pass their whole input as arguments, so
// they need no window or settings. The refusal functions return the text to show, and an empty
// string means the value is accepted. The last two tests build Services over in-memory settings
// and scripted dialogs, and there each expected answer or message must be registered before the
// call that asks for it.
TEST(InputRulesTest, DialogUnitsRoundToTheNearestPixel) {
    EXPECT_EQ(MulDiv(180, 7, 4), 315);
    EXPECT_EQ(MulDiv(63, 13, 8), 102);  // 102.375
    EXPECT_EQ(MulDiv(19, 13, 8), 31);   // 30.875
    EXPECT_EQ(MulDiv(14, 12, 8), 21);   // 21.0
    EXPECT_EQ(MulDiv(5, 1, 2), 3);      // halves away from zero
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    // 52 * 7 + 51 is 415, and 415 / 52 is about 7.98. The expected width is 7, so this division
    // drops the fraction, unlike MulDiv above, which rounds.
    const AverageChar c = TamanhoMedioCaractere(52 * 7 + 51, 13);
    EXPECT_EQ(c.Width, 7);
    EXPECT_EQ(c.Height, 13);
    // With the 7 by 13 character, the client size repeats the first two products above: 180 * 7 /
    // 4 = 315 and 63 * 13 / 8 = 102.
    const InputBoxLayout l = LayOutInputBox(c);
    EXPECT_EQ(l.ClientWidth, 315);
    EXPECT_EQ(l.ClientHeight, 102);
    EXPECT_EQ(l.EditWidth, 287);
    EXPECT_EQ(l.OKLeft, 67);
    EXPECT_EQ(l.CancelLeft, 161);
    EXPECT_EQ(l.ButtonTop, 67);
}

TEST(InputRulesTest, EditMasksBecomeQtMasksOrAreRefused) {
    struct Case {
        const char* mask;
        const char* qt;  // nullptr: refused
    };
    // The digits trade places because the two mask languages use them in opposite ways: 0 is a
    // required digit in the source mask and 9 is the required one in Qt. A letter that is literal
    // in the source but special to Qt, such as X, gains a backslash. A mask without the last two
    // fields still gets ";_", while an empty mask stays empty. Refused are the case mark, # and C,
    // a second field of 0, a blank character other than the underscore, and a backslash with
    // nothing after it.
    const Case cases[] = {
        {"", ""},
        {"00/00/0000;1;_", "99/99/9999;_"},
        {"00:00", "99:99;_"},
        {"99999-999", "00000-000;_"},
        {"(00) 0000-0000;1;_", "(99) 9999-9999;_"},
        {"LLL-0000", "AAA-9999;_"},
        {"llAa", "aaNn;_"},
        {"\\A0", "\\A9;_"},
        {"X-0", "\\X-9;_"},
        {">LLL", nullptr},
        {"#000", nullptr},
        {"CC", nullptr},
        {"000;0;_", nullptr},
        {"000;1;*", nullptr},
        {"0\\", nullptr},
    };
    for (const Case& c : cases) {
        if (c.qt == nullptr)
            EXPECT_THROW(EditMaskToQt(c.mask), AppError) << c.mask;
        else
            EXPECT_EQ(EditMaskToQt(c.mask).toStdString(), c.qt) << c.mask;
    }
}

TEST(InputRulesTest, EndDateAndPasswordRules) {
    const QDateTime start(QDate(2026, 3, 10), QTime(14, 30));
    EXPECT_EQ(EndDateRefusal(nullptr, start, start), "");
    EXPECT_EQ(EndDateRefusal(nullptr, start, start.addDays(1)), "");
    // One minute earlier on the same day is refused, so the comparison includes the time, and the
    // message then shows the time too. Equal moments pass, as the first case shows.
    EXPECT_EQ(EndDateRefusal(nullptr, start, start.addSecs(-60)),
              "A data final tem que ser posterior a data inicial '10/03/2026 14:30:00'!");
    // The two passwords agree here, so only the length can cause the refusal. The next case has
    // the required 4 characters and differs only in the confirmation.
    EXPECT_EQ(NewPasswordRefusal(nullptr, "abc", "abc", 4), "A nova senha deve ter pelo menos 4 caracteres.");
    EXPECT_EQ(NewPasswordRefusal(nullptr, "abcd", "abce", 4), "A nova senha e a confirmação não são iguais.");
    EXPECT_EQ(NewPasswordRefusal(nullptr, "abcd", "abcd", 4), "");
    // A minimum of 0 lets an empty password through.
    EXPECT_EQ(NewPasswordRefusal(nullptr, "", "", 0), "");
}

TEST(InputRulesTest, TheStoredOptionListsInTheirOrder) {
    const OptionLists lists;
    ASSERT_EQ(lists.Items.size(), 48u);
    EXPECT_EQ(lists.Items.front().Key, "PrintFechOPC");
    EXPECT_EQ(lists.Items.back().Key, "PrintListAniverOPC");
    // Returns each text unchanged, so the table below can hold the stored Portuguese texts.
    auto same = [](const QString& s) { return s; };
    struct Case {
        const char* key;
        int options;
        const char* caption;
        // The index of the option to compare, or -1 for a list that has no options, where only the
        // count and the caption are checked.
        int at;
        const char* option;
    };
    const Case cases[] = {
        {"PrintFechOPC", 22, "Selecione a opção desejada:", 21, "Emitir Boleto, Carnê ou Recibo"},
        {"PrintListHospOPC", 8, "Selecione a ordem desejada:", 5, "Filtar Registros por Data de Nascimento e Ordenar Código"},
        {"SendMailOPC", 2, "Selecione a forma de envio do E-mail:", 1, "Enviar através do meu gerenciador padrão"},
        {"DecryptErrorOPC", 3, "Selecione a opção desejada:", 0, "&BackUp"},
        {"UseCBXDLLOPC", 2, "Selecione a forma de preenchimento:", 1, "Preencher manualmente todos os dados bancários"},
        {"ArqRemessaLayout", 0, "Selecione o layout do arquivo:", -1, ""},
        {"DownloadOPC", 2, "Selecione o programa que vai baixar o arquivo:", 0, "Baixar através do Quarvel - Perdanova"},
    };
    for (const Case& c : cases) {
        const BuiltOptions b = lists.Build(c.key, same);
        EXPECT_EQ(b.Options.size(), c.options) << c.key;
        EXPECT_EQ(b.Caption, c.caption) << c.key;
        if (c.at >= 0) {
            // value() gives an empty string for an index out of range, so a list that is too short
            // fails the comparison instead of stopping the program.
            EXPECT_EQ(b.Options.value(c.at), c.option) << c.key;
        }
    }
    // The translation reaches caption and options.
    const BuiltOptions upper = lists.Build("BackUpOPC", [](const QString& s) { return s.toUpper(); });
    EXPECT_EQ(upper.Caption, "SELECIONE A OPÇÃO DESEJADA:");
    EXPECT_EQ(upper.Options, QStringList({"CRIAR BACKUP", "RESTAURAR BACKUP"}));
    // "RESTAURAR BACKUP" has 16 characters. The caption is longer, at 27, and does not count.
    EXPECT_EQ(upper.Longest, 16);
    // The wide case below gives 300 pixels for 30 characters. At that ratio 16 characters would
    // need 160, yet 198 is expected, so a short list does not narrow the box in proportion. The
    // second option adds 20 to the height, from 40 to 60.
    const GroupBoxLayout narrow = LayOutGroupBox(16, 1);
    EXPECT_EQ(narrow.GroupWidth, 198);
    EXPECT_EQ(narrow.GroupHeight, 40);
    const GroupBoxLayout wide = LayOutGroupBox(30, 2);
    EXPECT_EQ(wide.GroupWidth, 300);
    EXPECT_EQ(wide.WindowWidth, 317);
    EXPECT_EQ(wide.GroupHeight, 60);
    EXPECT_EQ(wide.WindowHeight, 131);
    EXPECT_EQ(wide.ButtonTop, 75);
    EXPECT_EQ(wide.CancelLeft, 210);
    EXPECT_EQ(wide.OKLeft, 108);
}

TEST(InputRulesTest, AScriptedEndDateBeforeTheStartIsRefusedAndAskedAgain) {
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    Services services(settings, dialogs, screen);
    vrd::test::DialogAnswer startDate;
    startDate.Kind = vrd::test::DialogKind::Date;
    startDate.Match = "Data Inicial";
    startDate.Date = QDate(2026, 3, 10);
    dialogs.Expect(startDate);
    // The copy keeps the dialog kind, so only the prompt and the date change.
    vrd::test::DialogAnswer early = startDate;
    early.Match = "Data Final";
    early.Date = QDate(2026, 3, 9);
    dialogs.Expect(early);
    // Both prompts ask for a date alone, so this message shows the start without a time, unlike
    // the refusal text tested above.
    dialogs.ExpectMessage("A data final tem que ser posterior a data inicial '10/03/2026'!");
    vrd::test::DialogAnswer same = early;
    same.Date = QDate(2026, 3, 10);
    dialogs.Expect(same);
    EXPECT_TRUE(services.Options().PegaIntervaloDatas());
    // The refused 9 March leaves no trace. The accepted end is midnight at the beginning of 10
    // March, the same day as the start, which the rule allows.
    EXPECT_EQ(services.Options().DataFinalIntervalo, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
}

TEST(InputRulesTest, AMissingFileIsANotice) {
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    Services services(settings, dialogs, screen);
    dialogs.ExpectMessage("O arquivo /dados/lang.lng não existe!");
    services.MSGNotFileExists("/dados/lang.lng");
    // Exactly one such line means the notice was shown once.
    EXPECT_EQ(dialogs.Lines("message 2/4").size(), 1u);
}

}  // namespace
}  // namespace quarvel
