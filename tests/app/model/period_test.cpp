// The period record (MDateTime): its default period, the end kept after the
// start, and the rules before its write.

#include "app/model/period.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

class PeriodTest : public ModelTest {
protected:
    static QString Period(ModelDesk& d) {
        vrd::TVRDTable& t = d.model->MDateTime();
        return d.Get(t, "DataInicial") + " " + d.Get(t, "HoraInicial") + " - " + d.Get(t, "DataFinal") + " " +
               d.Get(t, "HoraFinal");
    }
};

TEST_F(PeriodTest, OpenCorrectAndPost) {
    now = vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 37, 25, 0);
    ModelDesk d(a);
    vrd::TVRDTable& t = d.model->MDateTime();
    d.model->OpenMDateTime();
    EXPECT_EQ(t.State(), vrd::data::dsInsert);
    EXPECT_EQ(Period(d), "10/01/2027 14:37:00 - 11/01/2027 14:37:00");
    // An end before the start: the start, and no write.
    d.Set(t, "DataFinal", "10/01/2027");
    d.Set(t, "HoraFinal", "13:00");
    EXPECT_FALSE(d.model->PostMDateTime());
    EXPECT_EQ(Period(d), "10/01/2027 14:37:00 - 10/01/2027 14:37:00");
    EXPECT_NE(t.State(), vrd::data::dsBrowse);
    // Confirmed again: one minute.
    EXPECT_TRUE(d.model->PostMDateTime());
    EXPECT_EQ(Period(d), "10/01/2027 14:37:00 - 10/01/2027 14:38:00");
    d.model->CloseMDateTime();
    // Opening again starts from the default period.
    d.model->OpenMDateTime();
    EXPECT_EQ(Period(d), "10/01/2027 14:37:00 - 11/01/2027 14:37:00");
    // A start time 00:00 counts as not given: the present time, to the second.
    d.Set(t, "HoraInicial", "00:00");
    EXPECT_TRUE(d.model->PostMDateTime());
    EXPECT_EQ(Period(d), "10/01/2027 14:37:25 - 11/01/2027 14:37:00");
    d.model->CloseMDateTime();
    // Start and end at 23:59 of one day: the end is 00:00 of the next.
    d.model->OpenMDateTime();
    for (const char* f : {"DataInicial", "DataFinal"}) d.Set(t, f, "10/01/2027");
    for (const char* f : {"HoraInicial", "HoraFinal"}) d.Set(t, f, "23:59");
    EXPECT_TRUE(d.model->PostMDateTime());
    EXPECT_EQ(Period(d), "10/01/2027 23:59:00 - 11/01/2027 00:00:00");
    d.model->CloseMDateTime();
    EXPECT_FALSE(t.Active());
}

TEST(PeriodRules, BeforePost) {
    using model::PeriodValues;
    constexpr int32_t today = 46397;
    constexpr int32_t noon = 12 * 3600000;
    struct Case {
        const char* name;
        PeriodValues in, out;
    };
    const Case cases[] = {
        {"nothing given", {0, 0, 0, 0}, {today, noon, today, noon + 60000}},
        {"an end date before the start date", {today, 3600000, today - 1, 7200000}, {today, 3600000, today, 7200000}},
        {"an end time not given", {today, 3600000, today + 1, 0}, {today, 3600000, today + 1, 3600000}},
        {"a good period stays", {today, 3600000, today, 7200000}, {today, 3600000, today, 7200000}},
    };
    for (const Case& c : cases) EXPECT_EQ(model::PeriodBeforePost(c.in, today, noon), c.out) << c.name;
}

}  // namespace
}  // namespace quarvel::test
