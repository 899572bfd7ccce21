// Rooms and categories (the category a room needs, default state, deletes
// and their cascades, the board's panel) and the company and configuration
// rows, over a real database.

#include <set>

#include "app/admin/data_module.h"
#include "app/model/registers.h"
#include "app/services/lang_setup.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/errors.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

// The reception board's panels and its selection.
struct FakeBoard : model::BoardPanels {
    // Panels are held by name, "Panel" followed by the room's code, so room 000001 answers to
    // "Panel000001". Being a set, it shows at once which panels a delete has taken.
    std::set<QString> panels;
    QString selected;
    bool HasPanel(const QString& name) const override { return panels.count(name) != 0; }
    bool IsSelectedPanel(const QString& name) const override { return selected == name; }
    void ClearSelectedPanel() override { selected.clear(); }
    // The selection is left alone here. An empty selection after a delete therefore proves that
    // the model called ClearSelectedPanel itself.
    void FreePanel(const QString& name) override { panels.erase(name); }
};

class RoomsCompanyTest : public ModelTest {
protected:
    static vrd::TVRDTable& R(ModelDesk& d) { return d.model->TBApart(); }
    static vrd::TVRDTable& K(ModelDesk& d) { return d.model->Regs().TBCateg(); }
    // The ASSERT ends this helper, not the test that called it. After a failed Locate the test
    // goes on with the cursor not on the row it wanted, so later failures may follow from this
    // one.
    static void Find(vrd::TVRDTable& t, const char* field, const char* value) {
        ASSERT_TRUE(t.Locate(field, vrd::rtl::TVariant::String(value), 0)) << value;
    }
};

TEST_F(RoomsCompanyTest, ARoomNeedsACategoryAndStartsFree) {
    ModelDesk d(a);
    // No category: asked; the picker's choice is saved.
    R(d).Append();
    d.Set(R(d), "APA_APARTAMENTO", "201");
    // The database holds a single category, 000001. The field is therefore not empty but names no
    // row, and the save treats that like a missing category.
    d.Set(R(d), "APA_CODCATEGORIA", "000009");
    a.dialogs.ExpectMessage("Por favor, selecione uma categoria.");
    d.model->Pick = [&](model::PickKind kind) -> std::optional<QString> {
        EXPECT_EQ(kind, model::PickKind::Category);
        return QString("000001");
    };
    R(d).Post();
    a.dialogs.Verify();
    // The room code was not typed. With rooms 000001 and 000002 stored, the save gives 000003, and
    // the row carries the picked 000001 in place of the typed 000009.
    EXPECT_EQ(Rows(a, "SELECT APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_SITUACAO FROM APARTAMENTO WHERE APA_APARTAMENTO "
                      "= '201'"),
              QStringList{"000003|000001|LIVRE"});
    EXPECT_EQ(d.Get(R(d), "NomeCateg"), "Luxo");
    EXPECT_EQ(d.audit.lines, QStringList{"1 Gravações foram efetuadas no cadastro de \"Quartos\" no código de registro: "
                                         "000003 pelo usuário: Recepção nome: rec"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // A lower-case code of an existing category is accepted as it is.
    Exec(a, "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('00000A', 'Suíte')");
    R(d).Edit();
    // No dialog is expected for this save. The lookup matches 00000A without regard to case, and
    // the typed spelling is what gets stored, as the last check of the test shows.
    d.Set(R(d), "APA_CODCATEGORIA", "00000a");
    R(d).Post();
    // A cancelled choice discards the edits.
    R(d).Edit();
    d.Set(R(d), "APA_APARTAMENTO", "201B");
    d.Set(R(d), "APA_CODCATEGORIA", "");
    d.model->Pick = [](model::PickKind) -> std::optional<QString> { return std::nullopt; };
    a.dialogs.ExpectMessage("Por favor, selecione uma categoria.");
    // EAbort stops the save with no message beyond the one expected. The dataset then falls back
    // to browse with the former values, whereas a refused new stay remains in insert.
    EXPECT_THROW(R(d).Post(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(R(d).State(), vrd::data::dsBrowse);
    EXPECT_EQ(d.Get(R(d), "APA_APARTAMENTO"), "201");
    // This reads the stored row rather than the dataset's buffer. In this SQL the + joins strings,
    // so one value covers both fields.
    EXPECT_EQ(One(a, "SELECT APA_APARTAMENTO + '|' + APA_CODCATEGORIA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = "
                     "'000003'"),
              "201|00000a");
}

TEST_F(RoomsCompanyTest, AnOccupiedRoomIsNotDeleted) {
    ModelDesk d(a);
    // The arguments are the room's code and then the guest's: room 102 for Ana, the two names the
    // refusal has to show.
    d.NewStay("000002", "000001");
    d.E().Post();
    Find(R(d), "APA_CODAPARTAMENTO", "000002");
    a.dialogs.ExpectMessage("Atualmente o quarto/apartamento 102 está ocupado pelo hóspede Ana Souza, por este motivo, "
                            "não pode ter seu cadastro excluído no momento!");
    EXPECT_THROW(R(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM APARTAMENTO"), "2");
}

// Room 101 holds Bruno's reservation (with a companion) and no stay: the
// question counts 0 closed stays; Yes takes the reservation and its
// companion, and the room's panel leaves the board with the selection.
TEST_F(RoomsCompanyTest, DeletingARoomWithAReservationAsksAndFreesItsPanel) {
    // The companion hangs on the reservation, not on the room. It can go only if the delete
    // follows both steps, from room to reservation and from reservation to companion.
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES ('000001', '000001')");
    ModelDesk d(a);
    FakeBoard board;
    board.panels = {"Panel000001", "Panel000002"};
    board.selected = "Panel000001";
    d.model->Regs().Board = &board;
    Find(R(d), "APA_CODAPARTAMENTO", "000001");
    const QString question =
        "Atualmente existe(m) 0 registro(s) de fechamento(s) de hospedagem(ns) e 1 reserva(s) relacionado(s) ao "
        "quarto/apartamento 101. Não é possível excluir o cadastro deste quarto/apartamento sem também excluir o(s) "
        "registro(s) de fechamento(s) de hospedagem(ns) e reserva(s) relacionado(s) a ele! Você deseja excluir todos os "
        "registros de fechamentos e reservas relacionados?";
    // The same question is answered twice, No first. The No has to leave the panels and the
    // reservation as they were, or the Yes below would start from a changed state.
    a.dialogs.ExpectMessage(question, kAnswerNo);
    EXPECT_THROW(R(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(board.panels.size(), 2u);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "1");
    // Emptied so that the last line read further down can come only from the delete answered Yes.
    d.audit.lines.clear();
    a.dialogs.ExpectMessage(question, kAnswerYes);
    R(d).Delete();
    a.dialogs.Verify();
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(Rows(a, "SELECT APA_CODAPARTAMENTO FROM APARTAMENTO"), QStringList{"000002"});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"), "0");
    EXPECT_EQ(board.panels, std::set<QString>{"Panel000002"});
    EXPECT_EQ(board.selected, "");
    EXPECT_EQ(d.audit.lines.last(), "1 Foi excluído o quarto/apartamento: 101, referente ao código de registro: 000001 "
                                    "pelo usuário: Recepção nome: rec");
    // Another room's panel goes without touching the selection.
    board.selected = "Panel000009";
    Find(R(d), "APA_CODAPARTAMENTO", "000002");
    // No message is expected: nothing is tied to room 102, so the delete goes through without a
    // question.
    R(d).Delete();
    EXPECT_TRUE(board.panels.empty());
    EXPECT_EQ(board.selected, "Panel000009");
}

TEST_F(RoomsCompanyTest, ACategoryWithHistoryIsRefusedOneWithRoomsOnlyIsAskedAbout) {
    ModelDesk d(a);
    K(d).Open();
    Find(K(d), "CAT_CODCATEGORIA", "000001");
    // Bruno's reservation of 101: refused, no question.
    a.dialogs.ExpectMessage("Atualmente existe(m) 0 registro(s) de fechamento(s) de hospedagem(ns) e 1 reserva(s) com "
                            "quarto(s)/apartamento(s) relacionado(s) à categoria Luxo, por este motivo, esta categoria "
                            "não pode ter seu cadastro excluído no momento!");
    EXPECT_THROW(K(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    // An occupied room of the category: refused too.
    Exec(a, "DELETE FROM RESERVAS");
    // With the reservations gone, the stay of Bruno in 102 is the one thing left that can refuse
    // the delete. This order of set-up reaches the three outcomes one after the other with the
    // same category.
    d.NewStay("000002", "000002");
    d.E().Post();
    a.dialogs.ExpectMessage("Atualmente o quarto/apartamento '102' associado à categoria 'Luxo', está ocupado pelo "
                            "hóspede 'Bruno Lima', por este motivo, esta categoria não pode ter seu cadastro excluído no "
                            "momento!");
    EXPECT_THROW(K(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    // Rooms only: asked; Yes takes the rooms and the packages.
    Exec(a, "DELETE FROM ENTRAHOSPEDE");
    const QString question =
        "Atualmente existe(m) 2 registro(s) de quarto(s)/apartamento(s) relacionado(s) à categoria 'Luxo'. Não é "
        "possível excluir o cadastro desta categoria sem também excluir o(s) registro(s) de quarto(s)/apartamento(s) "
        "relacionado(s) a ela! Você deseja excluir todos os registros de quartos/apartamentos relacionados?";
    a.dialogs.ExpectMessage(question, kAnswerNo);
    EXPECT_THROW(K(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    // The No leaves both rooms in place, so the question below can be the same text with the same
    // count of 2.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM APARTAMENTO"), "2");
    d.audit.lines.clear();
    a.dialogs.ExpectMessage(question, kAnswerYes);
    K(d).Delete();
    a.dialogs.Verify();
    // The three counts are strings, so + joins them instead of adding: "0", "0" and "0" give
    // "000". One room left over would show as "010", which tells which table was not emptied.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM CATEGORIA") + One(a, "SELECT COUNT(*) FROM APARTAMENTO") +
                  One(a, "SELECT COUNT(*) FROM PACOTES"),
              "000");
    EXPECT_EQ(d.audit.lines.last(), "1 Foi excluída a categoria de quarto/apartamento: 'Luxo', referente ao código de "
                                    "registro: 000001 pelo usuário: Recepção nome: rec");
    // A new category takes the next code.
    K(d).Append();
    d.Set(K(d), "CAT_CATEGORIA", "Standard");
    K(d).Post();
    // The next code is worked out from the rows present, not from a running counter. The table is
    // empty after the delete, so 000001 is given again.
    EXPECT_EQ(d.Get(K(d), "CAT_CODCATEGORIA"), "000001");
}

// Empty hooks let the language service switch languages in a test that has no windows to build or
// translate.
struct Controls : LangControls {
    void CreateControls() override {}
    void CaptureWindows() override {}
};

// The company's line follows the language and needs a login; the
// configuration's stays in Portuguese; a first configuration row gets 1.
TEST_F(RoomsCompanyTest, CompanyAndConfigurationRowsWriteTheirLines) {
    ModelDesk d(a);
    vrd::TVRDTable& company = d.model->Regs().CadEmp();
    vrd::TVRDTable& config = d.model->Regs().Config();
    company.Open();
    config.Open();
    // Being logged out holds back the audit line but not the save: the company row is stored and
    // its transaction closed all the same.
    d.audit.loggedIn = false;
    company.Append();
    d.Set(company, "EMP_EMPRESA", "Hotel Sol");
    company.Post();
    EXPECT_EQ(d.audit.lines, QStringList{});
    EXPECT_EQ(One(a, "SELECT EMP_EMPRESA FROM EMPRESA"), "Hotel Sol");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    d.audit.loggedIn = true;
    company.Edit();
    d.Set(company, "EMP_CIDADE", "Natal");
    // The mail screens' message body goes with the row shown, not the file.
    const QString body(3000, QChar('x'));
    d.Set(company, "MailMessage", body);
    // Read back before the Post, from the row being edited. The comparison with all 3000
    // characters would show a value cut short.
    EXPECT_EQ(d.Get(company, "MailMessage"), body);
    company.Post();
    config.Append();
    d.Set(config, "CON_VALORINICIAL", "5");
    config.Post();
    EXPECT_EQ(One(a, "SELECT CON_CONTROLE FROM CONF"), "1");
    // Three saves have been made but two lines are expected, because the first company save
    // happened while nobody was logged in. The order is that of the saves, company and then
    // configuration.
    EXPECT_EQ(d.audit.lines,
              (QStringList{"1 Gravações foram efetuadas no ítem \"Empresa\" no menu \"Cadastros\" pelo usuário: Recepção "
                           "nome: rec",
                           "1 Gravações foram efetuadas na tabela \"Configuração\" pelo usuário: Recepção nome: rec"}));
    // In English ("Lang" "18"): the company's line is translated, the
    // configuration's is not.
    Controls controls;
    a.services.Languages().SetControls(&controls);
    a.services.Languages().IniciaLang();
    // An ASSERT, because the English text expected below makes sense only if the switch to 18 took
    // place.
    ASSERT_EQ(a.settings.ReadString("Config", "Lang", ""), "18");
    d.audit.lines.clear();
    company.Edit();
    d.Set(company, "EMP_CIDADE", "Recife");
    company.Post();
    config.Edit();
    d.Set(config, "CON_VALORINICIAL", "6");
    config.Post();
    // The language service outlives this test body, while the controls object is a local. The
    // pointer has to be withdrawn before the object goes.
    a.services.Languages().SetControls(nullptr);
    ASSERT_EQ(d.audit.lines.size(), 2);
    EXPECT_TRUE(d.audit.lines[0].startsWith("1 Changes were saved in the item \"Company\" of the menu \"Registers\""))
        << d.audit.lines[0].toStdString();
    EXPECT_EQ(d.audit.lines[1], "1 Gravações foram efetuadas na tabela \"Configuração\" pelo usuário: Recepção nome: rec");
}

}  // namespace
}  // namespace quarvel::test
