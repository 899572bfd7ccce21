// The value editor widget on a small fixture window over a stay, driven
// offscreen through its widgets.

#include "app/model/ui/calc_edit.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/model/stay_items.h"
#include "tests/app/model/model_fixture.h"
#include "tests/support/app/modal_driver.h"

namespace quarvel::test {
namespace {

// The model's tests share one application object, one that can draw
// widgets, made before any test's.
class WidgetApplication : public ::testing::Environment {
public:
    // Qt allows one application object per process, so an existing one is kept as it is. The
    // platform is chosen before the QApplication is constructed, because Qt reads it there, and a
    // value already in the environment wins.
    void SetUp() override {
        if (QCoreApplication::instance() != nullptr) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication holds on to argc by reference and to argv for its whole life, so both must
        // outlive this function; hence the statics.
        static int argc = 1;
        static char name[] = "app_model_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};
// Initialised before main runs the tests, which is what registers the environment in time.
// googletest takes ownership of the object; the pointer itself is not needed.
[[maybe_unused]] ::testing::Environment* const kWidgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

class CalcEditTest : public ModelTest {
protected:
    void SetUp() override {
        // If a plain QCoreApplication already existed, the environment left it in place, and
        // creating a widget would abort the process. The cast turns that into an ordinary test
        // failure.
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        ModelTest::SetUp();
    }
    // Selecting everything first makes the typed keys replace the shown amount instead of adding
    // to it; Return then commits the entry.
    static void TypeAndLeave(CalcEdit& editor, const QString& text) {
        editor.Edit()->setFocus();
        editor.Edit()->selectAll();
        QTest::keyClicks(editor.Edit(), text);
        QTest::keyClick(editor.Edit(), Qt::Key_Return);
    }
};

TEST_F(CalcEditTest, AFixtureWindowWithAReadOnlyAndAnEditableEditor) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    for (const char* sql :
         {"INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '11/01/2027 10:00', 50, True)",
          "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '11/01/2027 10:00', 20, False)",
          "INSERT INTO PAGPEND (CODENTRADA, PAGO, VALOR) VALUES ('000001', False, 40)"})
        Exec(a, sql);

    // Declared after the desk, so it is destroyed first and takes its child editors with it while
    // the model they refer to still exists.
    QWidget window;
    window.setWindowTitle("Totais");
    auto* form = new QFormLayout(&window);
    auto* net = new CalcEdit(*d.model, a.services, "EditValor73", &window);
    auto* pending = new CalcEdit(*d.model, a.services, "EditValor130", &window);
    form->addRow(new QLabel("Descontos/Acréscimos", &window), net);
    form->addRow(new QLabel("Pendências", &window), pending);
    EXPECT_EQ(d.model->Editors().ByName("EditValor73"), net);
    window.show();
    EXPECT_EQ(net->Edit()->text(), "R$ 0,00");

    // The editors show zero until this call fills them: 50 marked True less 20 marked False gives
    // 30, and the unpaid row gives 40.
    d.model->Editors().CalcEdit();
    EXPECT_EQ(net->Edit()->text(), "R$ 30,00");
    EXPECT_EQ(pending->Edit()->text(), "R$ 40,00");
    EXPECT_TRUE(net->Edit()->isReadOnly());
    EXPECT_FALSE(pending->Edit()->isReadOnly());
    const QColor muted = window.palette().color(QPalette::Disabled, QPalette::Text);
    // Were the two palette colours equal, the colour checks below could not tell the editors
    // apart.
    ASSERT_NE(muted, window.palette().color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(net->Edit()->palette().color(QPalette::Text), muted);
    EXPECT_NE(pending->Edit()->palette().color(QPalette::Text), muted);
    vrd::test::SaveScreenshot(window.grab().toImage(), "value_editors");

    // Typed into the editable one: its row follows; a text that is no
    // amount brings the value back.
    TypeAndLeave(*pending, "45");
    EXPECT_EQ(pending->Edit()->text(), "R$ 45,00");
    EXPECT_EQ(d.Get(d.E(), "ENT_PAGPEND"), "45");
    EXPECT_EQ(One(a, "SELECT VALOR FROM PAGPEND"), "45");
    TypeAndLeave(*pending, "4x5");
    EXPECT_EQ(pending->Edit()->text(), "R$ 45,00");
    // The read-only one takes nothing typed.
    TypeAndLeave(*net, "99");
    EXPECT_EQ(net->Edit()->text(), "R$ 30,00");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "2");

    // The button: the calculator on the value shown; its result typed.
    vrd::test::ModalDriver driver;
    // Queued before the click, since the calculator is modal. It opens on the bare number 45, and
    // 45 + 5 gives the 50 expected afterwards.
    driver.Then("Calculadora", [](QWidget& calc) {
        EXPECT_EQ(calc.findChild<QLineEdit*>("Display")->text(), "45");
        for (const char* key : {"BtnSoma", "Btn5", "BtnIgual", "BtnFechar"}) vrd::test::ClickButton(calc, key);
    });
    pending->Button()->click();
    driver.Verify();
    EXPECT_EQ(pending->Edit()->text(), "R$ 50,00");
    EXPECT_EQ(One(a, "SELECT VALOR FROM PAGPEND"), "50");
    // The pending row in PAGPEND has already changed; the stay's own total reaches ENTRAHOSPEDE
    // with this post.
    d.E().Post();
    EXPECT_EQ(One(a, "SELECT ENT_PAGPEND FROM ENTRAHOSPEDE"), "50");
}

// Money counts ten-thousandths, so 45,5 is 455000. Parentheses negate as a minus sign does, and
// empty text is a valid zero while the currency sign alone is refused.
TEST_F(CalcEditTest, AmountsAsTyped) {
    const QString format = "R$ ,0.00";
    struct Case {
        const char* text;
        bool ok;
        model::Money value;
    };
    const Case cases[] = {
        {"45", true, 450000},        {"45,5", true, 455000},       {"R$ 1.234,50", true, 12345000},
        {"(R$ 20,00)", true, -200000}, {"-20", true, -200000},     {"", true, 0},
        {"4x5", false, 0},           {"R$", false, 0},             {"1,2,3", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -1, so an accepted text that left the output unwritten would fail.
        model::Money value = -1;
        EXPECT_EQ(CalcEdit::ParseAmount(QString::fromUtf8(c.text), format, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
}  // namespace quarvel::test
