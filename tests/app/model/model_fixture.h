#pragma once
// Desks with the hotel model over one database file, a small hotel in it
// (category Luxo, rooms 101 and 102, the package "Padrão", guests Ana Souza
// and Bruno Lima, the payment form "Dinheiro", Bruno's reservation of 101
// from 12/01/2027 14:00 to 14/01/2027 12:00), under the clock 10/01/2027
// 14:00.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include <QStringList>

#include "app/model/hotel_model.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/engine_error.h"
#include "platform/data/data_source.h"
#include "platform/rtl/date_time.h"
#include "tests/app/admin/network_fixture.h"

namespace quarvel::test {

// Audit lines kept in memory.
class MemoryAudit : public model::AuditLog {
public:
    bool LoggedIn() const override { return loggedIn; }
    QString UserName() const override { return QStringLiteral("Recepção"); }
    QString UserLogin() const override { return QStringLiteral("rec"); }
    void AddLogEntry(const QString& text, int level) override { lines << QString::number(level) + " " + text; }
    bool loggedIn = true;
    QStringList lines;
};

struct ModelDesk {
    explicit ModelDesk(Desk& d) : desk(d) {
        model = new model::HotelModel(*d.dm, d.services);
        vrd::data::TComponent::Announce(model);
        model->SetAudit(&audit);
        model->Pick = [this](model::PickKind kind) -> std::optional<QString> {
            picks.push_back(kind);
            return std::nullopt;
        };
        for (vrd::TVRDTable* t : {&model->TBApart(), &model->TBHosp(), &model->TBPacotes(), &model->TBFPagto()}) t->Open();
        model->TBEntr().Open();
    }
    Desk& desk;
    model::HotelModel* model = nullptr;  // owned by the data module
    MemoryAudit audit;
    std::vector<model::PickKind> picks;

    vrd::TVRDTable& E() { return model->TBEntr(); }
    void Set(vrd::data::TDataSet& ds, const char* field, const QString& text) {
        ds.FieldByName(field).SetAsString(ToEngine(text));
    }
    QString Get(vrd::data::TDataSet& ds, const char* field) { return FromEngine(ds.FieldByName(field).AsString()); }
    // A new stay of a guest in a room with the package and payment form.
    void NewStay(const char* room, const char* guest) {
        E().Append();
        Set(E(), "ENT_CODAPARTAMENTO", room);
        Set(E(), "ENT_CODHOSPEDE", guest);
        Set(E(), "ENT_CODPACOTE", "1");
        Set(E(), "ENT_CODFPAGTO", "000001");
    }
    // Ana's stay saved in the room (101) until the date at 12:00, one
    // person paying (100 a day); the first is 000001.
    void AnaIn(const char* room = "000001", const char* until = "12/01/2027") {
        NewStay(room, "000001");
        Set(E(), "ENT_PREVISAO", until);
        Set(E(), "ENT_HORAPREVISAO", "12:00");
        E().Post();
    }
};

class ModelTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        now = vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 0, 0, 0);
        for (const char* sql : {
                 "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000001', 'Luxo')",
                 "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
                 "APA_CODENTRADA) VALUES ('000001', '000001', '101', 'LIVRE', '')",
                 "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
                 "APA_CODENTRADA) VALUES ('000002', '000001', '102', 'LIVRE', '')",
                 "INSERT INTO PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_ATEPESSOAS, PCT_VALORDIARIA2, "
                 "PCT_HORADIARIA, PCT_COBRVLREXTRA, PCT_VALOREXTRA) VALUES ('000001', 'Padrão', 100, 2, 130, '12:00:00', "
                 "2, 15)",
                 "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000001', 'Ana Souza', 0)",
                 "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000002', 'Bruno Lima', 0)",
                 "INSERT INTO ACADFPGT (CODIGO, NOME) VALUES ('000001', 'Dinheiro')",
                 "INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, "
                 "RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, RES_CODPACOTE, Ativa, Usada) VALUES "
                 "('000001', '000001', '000002', '12/01/2027', '14/01/2027', '14:00:00', '12:00:00', '000001', 1, "
                 "True, False)",
             })
            ASSERT_TRUE(a.dm->RunSQL(a.dm->Qry2(), QString::fromUtf8(sql), true)) << sql;
    }
    QString One(Desk& d, const QString& sql) {
        const QStringList rows = Rows(d, sql);
        return rows.size() == 1 ? rows.front() : "(" + QString::number(rows.size()) + " rows)";
    }
};

// Posts two tables from two threads released together, as two desks saving
// at once; the texts of their failures, empty for a post that held.
inline std::array<std::string, 2> PostAtOnce(vrd::TVRDTable& first, vrd::TVRDTable& second) {
    std::atomic<int> ready{0};
    std::array<std::string, 2> failure;
    auto post = [&](vrd::TVRDTable& t, std::string& text) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        try {
            t.Post();
        } catch (const std::exception& e) {
            text = e.what();
        }
    };
    std::thread a(post, std::ref(first), std::ref(failure[0])), b(post, std::ref(second), std::ref(failure[1]));
    a.join();
    b.join();
    return failure;
}

}  // namespace quarvel::test
