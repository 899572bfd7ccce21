// The about box, offscreen: its texts and version, the two links (the
// mail client to the support address, the site through the link dialog,
// whole), and the empty lines of an unset address and site.

#include "app/services/ui/about_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/services/mail.h"
#include "app/services/web.h"
#include "tests/app/services/net_desk.h"

namespace quarvel {
namespace {

// Stands in for the link dialog. It records each link and answers true, as a user who agrees to
// open it, so Web goes on to the launcher.
struct AcceptingLinks : LinkWindow {
    std::vector<QString> shown;
    bool LinkAcessoWin(const QString& link) override {
        shown.push_back(link);
        return true;
    }
};

class AboutBoxTest : public NetDeskTest {
protected:
    // The order matters: web takes the address of links, and about takes mail and web, so each is
    // declared after what it uses.
    AcceptingLinks links;
    Mail mail{services, launcher};
    Web web{services, launcher, &links};
    AboutBox about{services, mail, web};
    QString Text(QDialog& w, const char* name) {
        if (auto* l = w.findChild<QLabel*>(name)) return l->text();
        if (auto* m = w.findChild<QPlainTextEdit*>(name)) return m->toPlainText();
        return "<none>";
    }
};

TEST_F(AboutBoxTest, TextsVersionAndTheTwoLinks) {
    // The query has an '&' so that a link cut, escaped or altered on its way from the label to the
    // launcher shows up in the comparisons below.
    const QString site = "https://publisher.test/quarvel?a=1&b=2";
    // Built without a parent, so the test owns the dialog and the unique_ptr frees it.
    std::unique_ptr<QDialog> w(about.Build("Quarvel - Perdanova", "1.2.3.4", QString::fromUtf8("Sistema para hotéis."),
                                           "Talvimoren", "support@publisher.test", site, nullptr));
    EXPECT_EQ(w->size(), QSize(475, 290));
    EXPECT_EQ(w->windowTitle(), "Sobre o Programa");
    EXPECT_EQ(Text(*w, "Titulo"), "Quarvel - Perdanova");
    EXPECT_EQ(Text(*w, "Versao"), "1.2.3.4");
    EXPECT_TRUE(w->findChild<QLabel*>("Versao")->font().bold());
    EXPECT_EQ(Text(*w, "Descricao"), QString::fromUtf8("Sistema para hotéis."));
    EXPECT_EQ(Text(*w, "Autor"), "Talvimoren");
    EXPECT_EQ(Text(*w, "LEmail"), "E-mail:");
    EXPECT_EQ(Text(*w, "LWebsite"), "Website:");
    w->show();
    test::Screenshot(*w, "about_box");

    // The mail link is clicked first, so it is Started[0] and the site is Started[1].
    QTest::mouseClick(w->findChild<QLabel*>("Email"), Qt::LeftButton);
    QTest::mouseClick(w->findChild<QLabel*>("Website"), Qt::LeftButton);
    ASSERT_EQ(launcher.Started.size(), 2u);
    EXPECT_EQ(launcher.Started[0].Program, "xdg-email");
    // Only the last argument is compared, which leaves room for options before the address.
    EXPECT_EQ(launcher.Started[0].Arguments.last(), "support@publisher.test");
    EXPECT_EQ(links.shown, std::vector<QString>{site});
    EXPECT_EQ(launcher.Started[1].Program, "xdg-open");
    EXPECT_EQ(launcher.Started[1].Arguments, QStringList{site});
}

TEST_F(AboutBoxTest, WithoutAddressAndSiteTheirLinesAreEmptyAndTheCommandReadsTheSettings) {
    // Only the author is set; the address and the site stay unset for the command to find.
    settings.WriteString("Web", "Author", "Talvimoren");
    bool ran = false;
    // Has to be registered before the command runs, because the command does not return until the
    // dialog closes. The ran flag shows that the checks inside really took place.
    test::WhenModal([&](QWidget* w) {
        ran = true;
        auto& dialog = *static_cast<QDialog*>(w);
        EXPECT_EQ(Text(dialog, "Autor"), "Talvimoren");
        EXPECT_EQ(Text(dialog, "LEmail"), "");
        EXPECT_EQ(Text(dialog, "LWebsite"), "");
        EXPECT_EQ(Text(dialog, "Versao"), services.GetVersion());
        EXPECT_EQ(Text(dialog, "Titulo"), "Quarvel - Perdanova");
        // The empty label is still there and can be clicked; the click must start nothing, which
        // the last check confirms.
        QTest::mouseClick(dialog.findChild<QLabel*>("Email"), Qt::LeftButton);
        dialog.findChild<QPushButton*>("OK")->click();
    });
    about.MenuAjudaSobreExecute(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(launcher.Started.empty()) << "no address, no mail";
}

}  // namespace
}  // namespace quarvel
