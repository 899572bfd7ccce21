// The postcode lookup fills the fields of a hotel record being edited: the
// service's UTF-8 answer reaches the table in the engine's Windows-1252.

#include <QString>

#include "app/services/web.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "tests/app/admin/desk_fixture.h"
#include "tests/support/net/fake_https_server.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/temp_dir.h"

namespace quarvel::test {
namespace {

// Follows a postcode answer from a local HTTPS server into a row of ACADCLIE. Answer wraps a body
// as a server reply. The test connects the data module, inserts a row, points the Web settings at
// two fake servers and hands four fields of an open query to PegaCEP; it then posts and reads the
// row back through another query.
vrd::test::HttpAnswer Answer(const std::string& body) {
    vrd::test::HttpAnswer a;
    a.Body = body;
    return a;
}

TEST(PostcodeFieldsTest, TheRecordBeingEditedReceivesTheAddress) {
    vrd::test::AppEnvironment env;
    Desk desk;
    TestDM& dm = *desk.dm;
    dm.DataModuleCreate();
    ASSERT_TRUE(dm.IBD().Connected());
    // UF starts as RJ, so finding SP at the end proves that a filled field is overwritten too.
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO ACADCLIE (CODIGO, NOME, UF) VALUES ('000001', 'Ana', 'RJ')", true);

    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity(dir.File("ca.pem"));
    vrd::test::FakeHttpsServer site(identity, {Answer("up")});
    vrd::test::FakeHttpsServer service(
        identity, {Answer("ok\nAvenida Paulista - lado par\nBela Vista\nSão Paulo\nSP\n")});
    desk.settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
    desk.settings.WriteString("Web", "Site", QString::fromStdString(site.Base()));
    desk.settings.WriteString("Web", "Postcode", QString::fromStdString(service.Base()));
    desk.settings.WriteInteger("Web", "TotalTimeout", 10);
    desk.services.Lang().LangAtual = TranslationLookup::kBaseList;

    vrd::TVRDQuery q(nullptr);
    q.SetSessionName(dm.IBD().SessionName());
    q.SetDatabaseName(dm.IBD().DatabaseName());
    // The fields must be writable, so the query asks for a result that can be edited.
    q.RequestLive = true;
    q.SetSQLText("SELECT * FROM ACADCLIE");
    q.Open();
    DataFieldAddress street(q.FieldByName("ENDERECO")), district(q.FieldByName("BAIRRO")),
        city(q.FieldByName("CIDADE")), state(q.FieldByName("UF"));
    vrd::test::RecordingLauncher launcher;
    Web web(desk.services, launcher);
    web.SetInterfaces([] { return std::vector<NetInterface>{{QStringLiteral("eth0"), true, false}}; });

    EXPECT_TRUE(web.PegaCEP({}, QStringLiteral("01310-100"), &street, &district, &city, &state, true));
    // PegaCEP leaves the record in edit state; storing it is up to the caller, hence the Post that
    // follows.
    EXPECT_EQ(q.State(), vrd::data::dsEdit);
    q.Post();
    q.Close();

    dm.ProcessaSQL(dm.Qry1(), "SELECT ENDERECO, BAIRRO, CIDADE, UF FROM ACADCLIE", false);
    ASSERT_TRUE(dm.Qry1().Active());
    // The street is cut at the hyphen before "lado par", and the space in front of the hyphen
    // stays.
    EXPECT_EQ(dm.Qry1().Fields(0).AsString(), "Avenida Paulista ");
    EXPECT_EQ(dm.Qry1().Fields(1).AsString(), "Bela Vista");
    // In Windows-1252 the ã is the single byte E3, where the UTF-8 answer carried two.
    EXPECT_EQ(dm.Qry1().Fields(2).AsString(), "S\xe3o Paulo");
    EXPECT_EQ(dm.Qry1().Fields(3).AsString(), "SP");
    dm.Qry1().Close();
}

}  // namespace
}  // namespace quarvel::test
