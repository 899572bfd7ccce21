// The room decision of the board as one table under a fixed clock
// (12/01/2027 15:45), and the hint texts as golden strings, in Portuguese
// and in English (list 18 of the shipped dictionary).

#include "app/model/board_rules.h"

#include <gtest/gtest.h>

#include "app/model/charges.h"
#include "app/services/lang_dictionary.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"
#include "platform/rtl/date_time.h"
#include "tests/support/app/scripted_dialogs.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << "\"" << s.toStdString() << "\""; }

namespace quarvel::model::board {
namespace {

// Days are plain numbers within January 2027, so a test can only span that month; the argument
// must be a real day, because it is narrowed to 16 bits before encoding.
int32_t Jan(int day) { return DayOf(vrd::rtl::EncodeDate(2027, 1, static_cast<uint16_t>(day))); }
// Milliseconds since midnight: At(15, 45) is 56,700,000. Even a full day is 86,400,000, well
// inside 32 bits.
int32_t At(int h, int m) { return (h * 3600 + m * 60) * 1000; }
// The clock is an argument of the rules, not read from the system, so this one constant decides
// what has ended, what is running and what is still to come in every test that passes it.
const int64_t kNow = Moment(Jan(12), At(15, 45));

// Builds a booking of one paying adult with no children and no amounts set. Tests that need more
// people or money overwrite those fields afterwards.
Booking Res(const char* code, const char* guest, int fromDay, int32_t fromMs, int toDay, int32_t toMs) {
    Booking b;
    b.Code = code;
    b.Guest = guest;
    b.StartDay = Jan(fromDay);
    b.StartMs = fromMs;
    b.EndDay = Jan(toDay);
    b.EndMs = toMs;
    b.Adults = 1;
    b.Paying = 1;
    return b;
}

// Builds room 101 in category Luxo; only the situation and the cleaning indicator vary between
// tests.
RoomRow Room(const char* situation, int cleaning = 0) {
    RoomRow r;
    r.Code = "000001";
    r.Name = "101";
    r.CategoryCode = "000001";
    r.Category = "Luxo";
    r.Situation = situation;
    r.Cleaning = cleaning;
    // Only an occupied room points at a stay. The code equals the one carried by the stays in the
    // decision table, so room and stay belong together there.
    if (QString(situation) == "OCUPADO") r.StayCode = "000001";
    return r;
}

class BoardRulesTest : public ::testing::Test {
protected:
    // Declaration order matters: services receives settings, dialogs and screen, so they must be
    // constructed before it and destroyed after it, and w is built from services and must come
    // last.
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    Services services{settings, dialogs, screen};
    Wording w = Wording::Of(services);

    // Switches the services to English but leaves w as it is. A test has to build w again after
    // this call, or it goes on with the wording taken when the fixture was constructed.
    void English() {
        LoadDictionary(services.Lang(), StoredItemContent(kStoredDictionary), "lang.lng");
        services.Lang().LangAtiva = true;
        services.Lang().LangDestino = 18;
    }
};

// Icons as six letters: D date, T time, R later reservation, B warning,
// H one guest, S several guests ("-" when hidden).
QString Icons(const BoardRow& r) {
    // The position of each letter is fixed, so an expected string such as "DT-B--" reads as a full
    // set of flags, and an icon that should be hidden is checked as strictly as one that should
    // show.
    QString s;
    s += r.ImageDateVisible ? 'D' : '-';
    s += r.ImageTimeVisible ? 'T' : '-';
    s += r.ImageResVisible ? 'R' : '-';
    s += r.ImageBlockVisible ? 'B' : '-';
    s += r.ImageHospVisible ? 'H' : '-';
    s += r.ImageHospsVisible ? 'S' : '-';
    return s;
}

// Each case runs one set of inputs through DecideRoom against the same earlier row, so a result
// can come either from the inputs or from what that row already held.
TEST_F(BoardRulesTest, DecidesEachRoomFromItsRowStayReservationsAndClock) {
    // Three adults on a stay that ends today at 18:00, 2 h 15 min ahead of the clock: this brings
    // up the date, time and warning icons together with both guest icons.
    Booking stay18 = Res("000001", "Ana Souza", 12, At(15, 45), 12, At(18, 0));
    stay18.Adults = 3;
    Booking stayPast = Res("000001", "Carla Dias", 11, At(14, 0), 12, At(12, 0));
    // The end on the 14th keeps the time and warning icons out of the way, so these cases differ
    // only in the number of guests. Adults and children are added: 1 + 1 and 2 + 0 would count
    // alike.
    auto guests = [&](int adults, int children) {
        Booking s = Res("000001", "Davi Rocha", 12, 0, 14, At(12, 0));
        s.Adults = adults;
        s.Children = children;
        return s;
    };
    // These two reservations are both running at 15:45 and differ in their end: the 14th gives the
    // date icon alone, today at 18:00 adds the time icon and warning picture 6.
    const Booking resNow = Res("000009", "Bruno Lima", 12, At(14, 0), 14, At(12, 0));
    const Booking resToday = Res("000009", "Bruno Lima", 12, At(10, 0), 12, At(18, 0));
    const Booking later = Res("000003", "Bruno Lima", 20, At(14, 0), 22, At(12, 0));
    const Booking laterOther = Res("000004", "Eva Reis", 25, At(14, 0), 26, At(12, 0));
    // Ends exactly at the clock's 15:45 and is expected to count as ended when it is the next
    // reservation. CoveringReservation treats the same instant the other way, as still covered.
    const Booking laterEnded = Res("000005", "Eva Reis", 10, At(14, 0), 12, At(15, 45));
    // The values of the previous row are set to be recognisable: a BLOQUEADO room must come out
    // with picture 1 and warning picture 6, which only this row supplies.
    BoardRow earlier;
    earlier.ImagePicture = 1;
    earlier.ImageBlockPicture = 6;
    earlier.ImageResHint = "antes";

    // The block number is compared only when the warning icon shows or the case name starts with
    // "another"; in the other rows its 0 is a filler.
    struct Case {
        const char* what;
        RoomInputs in;
        int picture;
        QString caption;
        QString icons;
        int block;
    };
    // Arguments follow the field order of RoomInputs: room, stay, current reservation, first later
    // one, the one after it. Omitted ones are empty, and the clock is always kNow.
    auto in = [&](RoomRow room, std::optional<Booking> stay = {}, std::optional<Booking> current = {},
                  std::optional<Booking> first = {}, std::optional<Booking> other = {}) {
        return RoomInputs{std::move(room), std::move(stay), std::move(current), std::move(first), std::move(other), kNow};
    };
    // Guests 0, 1, 2 and 3 give no icon, H, S and both. When the first later reservation is the
    // current one (000009 in both places), or belongs to the occupant, the following one takes its
    // place for the R icon if it has not ended. The occupant's case has reservation code 7 against
    // stay code 000001, with the guest name in common. An occupied room whose stay is absent still
    // gets a row: empty caption and warning picture 7.
    const Case cases[] = {
        {"free", in(Room("LIVRE")), 0, "LIVRE", "------", 0},
        {"reserved, ends in two days", in(Room("LIVRE"), {}, resNow), 2, "RESERVADO", "D-----", 0},
        {"reserved, ends later today", in(Room("LIVRE"), {}, resToday), 2, "RESERVADO", "DT-B--", 6},
        {"free in cleaning", in(Room("LIVRE", 1)), 4, "EM MANUTENÇÃO", "------", 0},
        {"reserved in cleaning", in(Room("LIVRE", 1), {}, resNow), 4, "RESERVADO", "D-----", 0},
        {"occupied in cleaning", in(Room("OCUPADO", 1), guests(1, 0)), 5, "Davi", "D---H-", 0},
        {"cleaning indicator 2 is none", in(Room("LIVRE", 2)), 0, "LIVRE", "------", 0},
        {"departure later today", in(Room("OCUPADO"), stay18), 1, "Ana", "DT-BHS", 6},
        {"departure passed", in(Room("OCUPADO"), stayPast), 1, "Carla", "---BH-", 7},
        {"no guests", in(Room("OCUPADO"), guests(0, 0)), 1, "Davi", "D-----", 0},
        {"one guest", in(Room("OCUPADO"), guests(0, 1)), 1, "Davi", "D---H-", 0},
        {"two guests", in(Room("OCUPADO"), guests(1, 1)), 1, "Davi", "D----S", 0},
        {"three guests", in(Room("OCUPADO"), guests(2, 1)), 1, "Davi", "D---HS", 0},
        {"stay missing from the copy", in(Room("OCUPADO")), 1, "", "---B--", 7},
        {"later reservation", in(Room("LIVRE"), {}, {}, later), 0, "LIVRE", "--R---", 0},
        {"shown as current: the next stands in", in(Room("LIVRE"), {}, resNow, resNow, laterOther), 2, "RESERVADO",
         "D-R---", 0},
        {"shown as current, no next", in(Room("LIVRE"), {}, resNow, resNow), 2, "RESERVADO", "D-----", 0},
        {"the next has ended", in(Room("LIVRE"), {}, resNow, resNow, laterEnded), 2, "RESERVADO", "D-----", 0},
        {"the occupant's own: the next stands in", in(Room("OCUPADO"), guests(1, 0), {}, Res("7", "Davi Rocha", 20, 0, 21, 0), laterOther),
         1, "Davi", "D-R-H-", 0},
        {"another situation keeps its picture", in(Room("BLOQUEADO"), {}, {}, later), 1, "", "--R---", 6},
        {"another situation in cleaning", in(Room("BLOQUEADO", 1)), 5, "", "------", 6},
    };
    // The expectations do not stop the loop, so one run reports every failing case, and the trace
    // adds the case name to each failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoardRow r = DecideRoom(c.in, earlier, w);
        EXPECT_EQ(r.ImagePicture, c.picture);
        EXPECT_EQ(r.HospedeCaption, c.caption);
        EXPECT_EQ(Icons(r), c.icons);
        // The case name takes part in the check: renaming a case that starts with "another" would
        // silently drop its comparison of the carried-over warning picture.
        if (r.ImageBlockVisible || QString(c.what).startsWith("another")) {
            EXPECT_EQ(r.ImageBlockPicture, c.block);
        }
        // These two hold whatever the situation, cleaning or reservations: the category hint comes
        // from the room's category, and the situation text passes through unchanged.
        EXPECT_EQ(r.DBCategHint, "Categoria: Luxo.");
        EXPECT_EQ(r.Situacao, c.in.Room.Situation);
    }
}

// The current reservation is also given as the first later one, so the hint must skip Bruno and
// name Eva with her own entry, 14:00 on the 25th.
TEST_F(BoardRulesTest, LaterReservationHintNamesTheOneThatStandsIn) {
    const Booking current = Res("000009", "Bruno Lima", 12, At(14, 0), 14, At(12, 0));
    const Booking next = Res("000004", "Eva Reis", 25, At(14, 0), 26, At(12, 0));
    RoomInputs in{Room("LIVRE"), {}, current, current, next, kNow};
    BoardRow r = DecideRoom(in, {}, w);
    EXPECT_EQ(r.ImageResHint,
              "A reserva posterior para o apartamento 101\nestá marcada para Eva Reis\ncom entrada prevista para 14:00 de "
              "25/01/2027!");
    // Hints whose flag is off keep what the row held.
    BoardRow before;
    before.ImageTimeHint = "antes";
    // Without a current reservation the free room has no deadline to show, so the time flag goes
    // off and the old hint survives. The door hint is still rewritten, now with the free-room
    // text.
    in.Current.reset();
    r = DecideRoom(in, before, w);
    EXPECT_EQ(r.ImageTimeHint, "antes");
    EXPECT_TRUE(r.ImageHint.startsWith("Dê um duplo clique\n"));
}

// The cleaning text is appended after a line break to the normal caption hint and does not replace
// it, so the user still reads that the room is free.
TEST_F(BoardRulesTest, CleaningLinesFollowTheCaptionHint) {
    const BoardRow r = DecideRoom({Room("LIVRE", 1), {}, {}, {}, {}, kNow}, {}, w);
    EXPECT_EQ(r.HospedeHint,
              "O apartamento 101 está livre!\nAtualmente, este apartamento está em\nprocesso de limpeza e/ou arrumação.");
}

// The result is an index into the list as passed, or nothing. In {c, b} the first entry has not
// begun by the 12th, so b at index 1 is chosen; c alone gives nothing, so being the only entry is
// not enough.
TEST_F(BoardRulesTest, CoveringReservationIsTheOnlyOneOrTheFirstNotEnded) {
    const Booking a = Res("1", "A", 12, At(14, 0), 12, At(15, 0));  // ended
    const Booking b = Res("2", "B", 12, At(14, 0), 13, At(12, 0));
    const Booking c = Res("3", "C", 20, At(14, 0), 21, At(12, 0));  // later
    EXPECT_EQ(CoveringReservation({c, b}, kNow), std::optional<size_t>(1));
    EXPECT_EQ(CoveringReservation({a, c}, kNow), std::nullopt);
    EXPECT_EQ(CoveringReservation({c}, kNow), std::nullopt);
    Booking a2 = a;
    // Moving the end from 15:00 to 16:00 makes a2 run at the same time as b; with two candidates
    // the earlier position in the list wins.
    a2.EndMs = At(16, 0);
    EXPECT_EQ(CoveringReservation({a2, b}, kNow), std::optional<size_t>(0));
    // To the second: the end at 15:45:00 still covers 15:45:00.
    Booking edge = a;
    edge.EndMs = At(15, 45);
    EXPECT_EQ(CoveringReservation({edge}, kNow), std::optional<size_t>(0));
}

// FreeDoorHint breaks its sentence over four short lines, unlike the two-line closing of the long
// door hints, so the two wordings are separate texts.
TEST_F(BoardRulesTest, FreeAndCategoryTextsInTheBaseLanguage) {
    EXPECT_EQ(FreeCaptionHint(w, "101"), "O apartamento 101 está livre!");
    EXPECT_EQ(CategoryHint(w, "Luxo"), "Categoria: Luxo.");
    EXPECT_EQ(FreeDoorHint(w), "Dê um duplo clique\nsobre o ícone do\napartamento para\nefetuar a entrada!");
}

TEST_F(BoardRulesTest, TimeLeftIsTwoDigitHoursAndMinutes) {
    // 18:00 less 15:45 is 8,100,000 ms, or 135 minutes, which splits into 2 hours and 15 minutes
    // and is padded to "02" and "15".
    const int64_t left = At(18, 0) - At(15, 45);
    EXPECT_EQ(ReservedTimeHint(w, "102", "Bruno Lima", left),
              "A finalização do prazo de reserva atual do apartamento 102\npara Bruno Lima\nestará concluída em 02 "
              "hora(s) e 15 minuto(s)!");
    EXPECT_EQ(OccupiedTimeHint(w, "101", "Ana Souza", left),
              "A desocupação do apartamento 101\npor Ana Souza\nestará concluída em 02 hora(s) e 15 minuto(s)!");
    // A part of a minute left does not count.
    EXPECT_TRUE(OccupiedTimeHint(w, "101", "Ana", 59999).endsWith("00 hora(s) e 00 minuto(s)!"));
}

// Bruno's reservation of 102 in the board scenario: 12/01 14:00 to 14/01
// 12:00, one adult paying, two days at 100.00.
Booking Bruno() {
    Booking r = Res("000001", "Bruno Lima", 12, At(14, 0), 14, At(12, 0));
    r.Daily = 100;
    r.Days = 2;
    r.TotalDaily = 200;
    r.PerHour = 4.17;
    r.Hours = 46;
    r.TotalHours = 191.82;
    r.PerMinute = 0.07;
    r.Minutes = 2760;
    r.TotalMinutes = 193.2;
    r.SubTotal = 200;
    r.Total = 200;
    r.Due = 200;
    return r;
}

// Ana's stay in 101: 12/01 15:45 to 18:00, three adults paying.
Booking Ana() {
    Booking s = Res("000001", "Ana Souza", 12, At(15, 45), 12, At(18, 0));
    s.Adults = 3;
    s.Paying = 3;
    s.Daily = 130;
    s.Days = 1;
    s.TotalDaily = 130;
    s.PerHour = 5.42;
    s.Hours = 3;
    s.TotalHours = 16.26;
    s.PerMinute = 0.09;
    s.Minutes = 135;
    s.TotalMinutes = 12.15;
    s.Calls = 12.5;
    s.Bar = 7.25;
    s.SubTotal = 149.75;
    s.Extras = 15;
    s.Pending = 10;
    s.Advances = 50;
    // A negative value, so that the hint has to show where the sign goes: before the currency, as
    // "-R$5,00".
    s.Net = -5;
    s.Total = 159.75;
    s.Due = 109.75;
    s.Paid = 50;
    return s;
}

// Whole texts are compared, so a change to a label, a line break or the order of values fails
// here. Bruno's zero amounts show that empty values are printed, not left out.
TEST_F(BoardRulesTest, DoorHintsListEveryValueOfTheBooking) {
    EXPECT_EQ(ReservedDoorHint(w, "102", "Luxo", Bruno()),
              "Estatus do Quarto: Reservado.\n"
              "Hóspede: Bruno Lima.\n"
              "Quarto/Apartamento: 102.\n"
              "Categoria: Luxo.\n"
              "Entrada: 14:00 de 12/01/2027.\n"
              "Saída: 12:00 de 14/01/2027.\n"
              "Adultos: 1. Crianças: 0. Pagantes: 1.\n"
              "Valor da Diária: R$100,00. Qtd. Diárias: 2.\n"
              "Total de Diárias: R$200,00.\n"
              "Valor por Hora: R$4,17. Qtd. Horas: 46.\n"
              "Total de Horas: R$191,82.\n"
              "Valor por Min: R$0,07. Qtd. Min: 2760.\n"
              "Total de Minutos: R$193,20.\n"
              "SubTotal: R$200,00. Extras: R$0,00.\n"
              "Pendências: R$0,00. Adiantamentos: R$0,00.\n"
              "Desc/Acrésc: R$0,00. Tot/Geral: R$200,00.\n"
              "Devido: R$200,00. Pago: R$0,00.\n"
              "\n"
              "Dê um duplo clique sobre o ícone do\n"
              "apartamento para efetuar a entrada!");
    // The occupied text is not the reserved one with another heading: it shortens several labels,
    // adds a line for calls and consumption, and ends by offering to open the entry instead of
    // making it.
    EXPECT_EQ(OccupiedDoorHint(w, "101", "Luxo", Ana()),
              "Estatus: Ocupado.\n"
              "Hóspede: Ana Souza.\n"
              "Quarto/Apart: 101.\n"
              "Categoria: Luxo.\n"
              "Entrada: 15:45 de 12/01/2027.\n"
              "Saída: 18:00 de 12/01/2027.\n"
              "Adultos: 3. Crianças: 0. Pagantes: 3.\n"
              "Valor da Diária: R$130,00. Qtd. Diárias: 1.\n"
              "Total/Diárias: R$130,00.\n"
              "Valor por Hora: R$5,42. Qtd. Horas: 3.\n"
              "Total/Horas: R$16,26.\n"
              "Valor por Min: R$0,09. Qtd. Min: 135.\n"
              "Total/Min: R$12,15.\n"
              "Ligações: R$12,50. Consumo: R$7,25.\n"
              "SubTotal: R$149,75. Extras: R$15,00.\n"
              "Pendências: R$10,00. Adiantamentos: R$50,00.\n"
              "Desc/Acrésc: -R$5,00. Tot/Geral: R$159,75.\n"
              "Devido: R$109,75. Pago: R$50,00.\n"
              "\n"
              "Dê um duplo clique sobre o ícone do\n"
              "apartamento para acessar a entrada!");
}

TEST_F(BoardRulesTest, TextsInEnglish) {
    English();
    // The fixture built w before the switch to English, so it is built again here.
    w = Wording::Of(services);
    EXPECT_EQ(FreeCaptionHint(w, "101"), "Room 101 is free!");
    EXPECT_EQ(CategoryHint(w, "Luxo"), "Category: Luxo.");
    EXPECT_EQ(FreeDoorHint(w), "Double-click\non the icon of the\nroom to\ncheck in!");
    EXPECT_EQ(OccupiedTimeHint(w, "101", "Ana Souza", At(18, 0) - At(15, 45)),
              "The stay in room 101\nby Ana Souza\nwill be over in 02 hour(s) and 15 minute(s)!");
    // Labels change with the language, while amounts keep the decimal comma and dates keep day
    // before month. Guest and category names are data and stay untranslated.
    EXPECT_EQ(ReservedDoorHint(w, "102", "Luxo", Bruno()),
              "Room status: Reserved.\n"
              "Guest: Bruno Lima.\n"
              "Room: 102.\n"
              "Category: Luxo.\n"
              "Check-in: 14:00 de 12/01/2027.\n"
              "Check-out: 12:00 de 14/01/2027.\n"
              "Adults: 1. Children: 0. Paying: 1.\n"
              "Daily rate: R$100,00. Days: 2.\n"
              "Total of days: R$200,00.\n"
              "Rate per hour: R$4,17. Hours: 46.\n"
              "Total of hours: R$191,82.\n"
              "Rate per minute: R$0,07. Minutes: 2760.\n"
              "Total of minutes: R$193,20.\n"
              "Subtotal: R$200,00. Extras: R$0,00.\n"
              "Pending: R$0,00. Advances: R$0,00.\n"
              "Disc/Add: R$0,00. Grand total: R$200,00.\n"
              "Due: R$200,00. Paid: R$0,00.\n"
              "\n"
              "Double-click on the icon of the\n"
              "room to check in!");
    // The section bounds are inclusive, so 0 to 2 takes the first three lines; with the ending
    // checked below, this samples the text without repeating every amount.
    EXPECT_EQ(OccupiedDoorHint(w, "101", "Luxo", Ana()).section('\n', 0, 2),
              "Status: Occupied.\nGuest: Ana Souza.\nRoom: 101.");
    EXPECT_TRUE(OccupiedDoorHint(w, "101", "Luxo", Ana()).endsWith("Double-click on the icon of the\nroom to open the stay!"));
}

// The guest name has 206 characters and room and category 120 each, enough to push the text over
// the limit. The cut falls at the end: the heading stays and the closing instruction is lost.
TEST_F(BoardRulesTest, LongDoorHintIsCutAndLongFirstNameToo) {
    Booking s = Ana();
    s.Guest = QString(200, 'M') + " Souza";
    const QString hint = OccupiedDoorHint(w, QString(120, '1'), QString(120, 'L'), s);
    EXPECT_EQ(hint.size(), kHintLength);
    EXPECT_TRUE(hint.startsWith("Estatus: Ocupado.\nHóspede: MMM"));
    EXPECT_FALSE(hint.contains("acessar a entrada"));
    RoomInputs in{Room("OCUPADO"), s, {}, {}, {}, kNow};
    const BoardRow r = DecideRoom(in, {}, w);
    // The first name is everything before the space, 200 letters, and the caption keeps 30 of
    // them. The caption hint has no such cut and carries the full name.
    EXPECT_EQ(r.HospedeCaption, QString(30, 'M'));
    EXPECT_EQ(r.HospedeHint, "O apartamento 101 está ocupado por\n" + s.Guest + "!");
}

}  // namespace
}  // namespace quarvel::model::board
