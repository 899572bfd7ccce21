/*
 * Turns the state of one hotel room (its situation, its stay or current reservation, its later
 * reservations) into the pictures, captions and hints of its board row. DecideRoom is the centre:
 * it starts from the row's previous content, fills it by situation through the hint builders, then
 * adds the later reservation and last the cleaning state, which may override what came before. The
 * builders take their translated phrases, money and date formats from a Wording and cut their text
 * to a fixed length. No state is kept here between calls, since the previous row, the bookings and
 * the present moment are all passed in.
 */
#include "app/model/board_rules.h"

#include <QStringList>
#include <cmath>

#include "app/model/charges.h"
#include "app/model/model_fields.h"
#include "app/services/display_formats.h"
#include "app/services/services.h"

namespace quarvel::model::board {

namespace {

QString Cut(const QString& text, int length) { return text.size() > length ? text.left(length) : text; }
// The cut applies to the joined text, so an overlong name costs the last lines of a hint rather
// than its own end.
QString Hint(const QStringList& lines) { return Cut(lines.join(QLatin1Char('\n')), kHintLength); }
QString Int(int64_t n) { return QString::number(n); }
// Two digits are a minimum: 5 gives "05", while 120 stays "120".
QString Two(int64_t n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Hours and minutes left, as two digits each.
std::pair<QString, QString> Left(int64_t left) {
    // A term already past reads as 00 hours and 00 minutes instead of negative numbers.
    if (left < 0) left = 0;
    // Hours are not wrapped at a day, so 26 hours stay "26". Seconds are dropped: 5,459,000 ms (1
    // h 30 min 59 s) gives "01" and "30".
    return {Two(left / kMsPerHour), Two(left / kMsPerMinute % 60)};
}

QString FirstWord(const QString& name) { return Cut(Services::Palavra(name, 1), kCaptionLength); }

// Phrases of several texts.
constexpr Phrase kCategory = Pt("Categoria: ");
// The blanks at the ends of these phrases belong to the text, because values are appended to them
// directly.
constexpr Phrase kForGuest = Pt("para ");
constexpr Phrase kByOccupant = Pt("por ");
constexpr Phrase kTheRoom = Pt("O apartamento ");
constexpr Phrase kIsExpectedAt = Pt("está prevista para ");
constexpr Phrase kWillEndIn = Pt("estará concluída em ");
constexpr Phrase kMinutesLeft = Pt(" minuto(s)!");
constexpr Phrase kReservationEnd = Pt("A finalização do prazo de reserva atual do apartamento ");
constexpr Phrase kVacating = Pt("A desocupação do apartamento ");
constexpr Phrase kStayTerm = Pt("O prazo de ocupação do apartamento ");
constexpr Phrase kNotClosed = Pt("o fechamento não foi efetuado!");
// This phrase and the next are both shown as captions and compared with captions later, so both
// uses must keep the same constant and the same cut.
constexpr Phrase kLivre = Pt("LIVRE");
constexpr Phrase kReservado = Pt("RESERVADO");


// The door hint of a reserved room or of an occupied one: one entry per
// line, every value followed by "."; a phrase starting with a blank goes
// on with the line of the value before it.
QString DoorHint(const Wording& w, const QString& room, const QString& category, const Booking& b, bool stay) {
    // Differences between the stay and the reservation wording are chosen line by line through the
    // stay flag; the order of entries is common to both.
    const QString dot = QStringLiteral(".");
    auto m = [&](double v) { return w.Money(v) + dot; };
    QStringList lines{
        stay ? w.Tr(Pt("Estatus: Ocupado.")) : w.Tr(Pt("Estatus do Quarto: Reservado.")),
        w.Tr(Pt("Hóspede: ")) + b.Guest + dot,
        (stay ? w.Tr(Pt("Quarto/Apart: ")) : w.Tr(Pt("Quarto/Apartamento: "))) + room + dot,
        w.Tr(kCategory) + category + dot,
        w.Tr(Pt("Entrada: ")) + MomentText(w, b.Start()) + dot,
        w.Tr(Pt("Saída: ")) + MomentText(w, b.End()) + dot,
        w.Tr(Pt("Adultos: ")) + Int(b.Adults) + dot + w.Tr(Pt(" Crianças: ")) + Int(b.Children) + dot +
            w.Tr(Pt(" Pagantes: ")) + Int(b.Paying) + dot,
        w.Tr(Pt("Valor da Diária: ")) + m(b.Daily) + w.Tr(Pt(" Qtd. Diárias: ")) + Int(b.Days) + dot,
        (stay ? w.Tr(Pt("Total/Diárias: ")) : w.Tr(Pt("Total de Diárias: "))) + m(b.TotalDaily),
        w.Tr(Pt("Valor por Hora: ")) + m(b.PerHour) + w.Tr(Pt(" Qtd. Horas: ")) + Int(b.Hours) + dot,
        (stay ? w.Tr(Pt("Total/Horas: ")) : w.Tr(Pt("Total de Horas: "))) + m(b.TotalHours),
        w.Tr(Pt("Valor por Min: ")) + m(b.PerMinute) + w.Tr(Pt(" Qtd. Min: ")) + Int(b.Minutes) + dot,
        (stay ? w.Tr(Pt("Total/Min: ")) : w.Tr(Pt("Total de Minutos: "))) + m(b.TotalMinutes),
    };
    // Calls and consumption are listed for a stay only; a reservation goes straight on to the
    // subtotal.
    if (stay) lines << w.Tr(Pt("Ligações: ")) + m(b.Calls) + w.Tr(Pt(" Consumo: ")) + m(b.Bar);
    // The empty string leaves a blank line before the double-click advice. That advice comes last,
    // so it is the first to be lost when the hint is cut.
    lines << w.Tr(Pt("SubTotal: ")) + m(b.SubTotal) + w.Tr(Pt(" Extras: ")) + m(b.Extras)
          << w.Tr(Pt("Pendências: ")) + m(b.Pending) + w.Tr(Pt(" Adiantamentos: ")) + m(b.Advances)
          << w.Tr(Pt("Desc/Acrésc: ")) + m(b.Net) + w.Tr(Pt(" Tot/Geral: ")) + m(b.Total)
          << w.Tr(Pt("Devido: ")) + m(b.Due) + w.Tr(Pt(" Pago: ")) + m(b.Paid) << QString()
          << w.Tr(Pt("Dê um duplo clique sobre o ícone do"))
          << (stay ? w.Tr(Pt("apartamento para acessar a entrada!")) : w.Tr(Pt("apartamento para efetuar a entrada!")));
    return Hint(lines);
}


}  // namespace

Wording Wording::Of(Services& services) {
    Wording w;
    // The lambdas hold a reference to the services, which must outlive this Wording and its
    // copies. The date format is read once here, so a later change of it needs a new Wording.
    w.Tr = [&services](Phrase p) { return services.Tr(p); };
    w.Money = [&services](double v) { return services.FormataMoeda(v); };
    w.DateFormat = services.Formats().DateFormat.isEmpty() ? QStringLiteral("dd/MM/yyyy") : services.Formats().DateFormat;
    return w;
}

int64_t Booking::Start() const { return Moment(StartDay, StartMs); }
int64_t Booking::End() const { return Moment(EndDay, EndMs); }

QString MomentText(const Wording& w, int64_t moment) {
    // Rounds the day down for moments before day 0 too, where plain division would round towards
    // zero. Moment -1 gives day -1 and a remainder of one day less 1 ms, hence 23:59 of the day
    // before, not a negative time.
    const int64_t day = moment >= 0 ? moment / kMsPerDay : -((-moment + kMsPerDay - 1) / kMsPerDay);
    const int64_t ms = moment - day * kMsPerDay;
    return Two(ms / kMsPerHour) + QLatin1Char(':') + Two(ms / kMsPerMinute % 60) + QStringLiteral(" de ") +
           DisplayFormats::FormatDate(w.DateFormat, static_cast<double>(day));
}

// ---------------------------------------------------------------- free

QString FreeDoorHint(const Wording& w) {
    return Hint({w.Tr(Pt("Dê um duplo clique")), w.Tr(Pt("sobre o ícone do")), w.Tr(Pt("apartamento para")),
                 w.Tr(Pt("efetuar a entrada!"))});
}

QString FreeCaptionHint(const Wording& w, const QString& room) {
    return Hint({w.Tr(kTheRoom) + room + w.Tr(Pt(" está livre!"))});
}

// ---------------------------------------------------------------- reserved

QString ReservedEndHint(const Wording& w, const QString& room, const QString& guest, int64_t end) {
    return Hint({w.Tr(kReservationEnd) + room,
                 w.Tr(kForGuest) + guest, w.Tr(kIsExpectedAt) + MomentText(w, end) + QLatin1Char('!')});
}

// Takes the time left as a duration, unlike ReservedEndHint, which takes the end as a moment.
QString ReservedTimeHint(const Wording& w, const QString& room, const QString& guest, int64_t left) {
    const auto [hours, minutes] = Left(left);
    // " hora(s)" and " e " are translated as two phrases here but as one in OccupiedTimeHint;
    // joining them would ask the translation for a different phrase.
    return Hint({w.Tr(kReservationEnd) + room,
                 w.Tr(kForGuest) + guest,
                 w.Tr(kWillEndIn) + hours + w.Tr(Pt(" hora(s)")) + w.Tr(Pt(" e ")) + minutes +
                     w.Tr(kMinutesLeft)});
}

QString ReservationWarning(const Wording& w, const QString& room, const QString& guest) {
    return Hint({w.Tr(Pt("O prazo de reserva do apartamento ")) + room, w.Tr(kForGuest) + guest,
                 w.Tr(Pt("está se encerrando e até o momento o")), w.Tr(Pt("procedimento de entrada não foi efetuado!"))});
}

QString ReservedCaptionHint(const Wording& w, const QString& room, const QString& guest) {
    return Hint({w.Tr(Pt("Hoje, o apartamento ")) + room, w.Tr(Pt("está reservado para")), guest + QLatin1Char('!')});
}

QString ReservedDoorHint(const Wording& w, const QString& room, const QString& category, const Booking& r) {
    return DoorHint(w, room, category, r, false);
}

// ---------------------------------------------------------------- occupied

QString OccupiedEndHint(const Wording& w, const QString& room, const QString& occupant, int64_t end) {
    return Hint({w.Tr(kVacating) + room, w.Tr(kByOccupant) + occupant,
                 w.Tr(kIsExpectedAt) + MomentText(w, end) + QLatin1Char('!')});
}

QString OccupiedTimeHint(const Wording& w, const QString& room, const QString& occupant, int64_t left) {
    const auto [hours, minutes] = Left(left);
    return Hint({w.Tr(kVacating) + room, w.Tr(kByOccupant) + occupant,
                 w.Tr(kWillEndIn) + hours + w.Tr(Pt(" hora(s) e ")) + minutes + w.Tr(kMinutesLeft)});
}

// Goes with block picture 6: the stay ends later today.
QString StayWarning6(const Wording& w, const QString& room, const QString& occupant) {
    return Hint({w.Tr(kStayTerm) + room, w.Tr(kByOccupant) + occupant,
                 w.Tr(Pt("está se encerrando e até o momento")), w.Tr(kNotClosed)});
}

// Goes with block picture 7: the end of the stay has been reached.
QString StayWarning7(const Wording& w, const QString& room, const QString& occupant) {
    return Hint({w.Tr(kStayTerm) + room, w.Tr(kByOccupant) + occupant,
                 w.Tr(Pt("está encerrado, porém, até o momento")), w.Tr(kNotClosed)});
}

QString GuestsHint(const Wording& w, const QString& room, int adults, int children) {
    return Hint({w.Tr(Pt("Há ")) + Int(adults) + w.Tr(Pt(" adulto(s) e ")) + Int(children) + w.Tr(Pt(" criança(s)")),
                 w.Tr(Pt("hospedado(s) no apartamento ")) + room});
}

QString OccupiedCaptionHint(const Wording& w, const QString& room, const QString& occupant) {
    return Hint({w.Tr(kTheRoom) + room + w.Tr(Pt(" está ocupado por")), occupant + QLatin1Char('!')});
}

QString OccupiedDoorHint(const Wording& w, const QString& room, const QString& category, const Booking& s) {
    return DoorHint(w, room, category, s, true);
}

// ---------------------------------------------------------------- every room

QString LaterReservationHint(const Wording& w, const QString& room, const QString& guest, int64_t entry) {
    return Hint({w.Tr(Pt("A reserva posterior para o apartamento ")) + room, w.Tr(Pt("está marcada para ")) + guest,
                 w.Tr(Pt("com entrada prevista para ")) + MomentText(w, entry) + QLatin1Char('!')});
}

// Starts with a line break because it is appended to a finished hint. It is not cut here; the
// caller cuts the whole.
QString CleaningLines(const Wording& w) {
    return QStringLiteral("\n") + w.Tr(Pt("Atualmente, este apartamento está em")) + QStringLiteral("\n") +
           w.Tr(Pt("processo de limpeza e/ou arrumação."));
}

QString CategoryHint(const Wording& w, const QString& category) {
    return Hint({w.Tr(kCategory) + category + QLatin1Char('.')});
}

// ---------------------------------------------------------------- decision

std::optional<size_t> CoveringReservation(const std::vector<Booking>& room, int64_t now) {
    std::vector<size_t> covering;
    // Compares whole seconds with both ends included, so a reservation ending at 12:00:00.000
    // still covers 12:00:00.700.
    for (size_t i = 0; i < room.size(); ++i)
        if (now / 1000 >= room[i].Start() / 1000 && now / 1000 <= room[i].End() / 1000) covering.push_back(i);
    // A single match is returned as it is, even when its end lies some milliseconds back within
    // the current second.
    if (covering.size() <= 1) return covering.empty() ? std::nullopt : std::optional<size_t>(covering.front());
    // With several matches, the first in list order that has not ended to the millisecond wins. If
    // one ends and the next starts at 12:00:00.000, then at 12:00:00.500 both match and the second
    // is returned. When all of them have ended within this second, there is none.
    for (size_t i : covering)
        if (room[i].End() >= now) return i;
    return std::nullopt;
}

namespace {

// The caption a free or occupied room gets before the cleaning step (other
// situations get none): free, reserved, or the occupant's first name.
QString SituationCaption(const RoomInputs& in, const Wording& w) {
    // A reserved room still has the free situation; only the presence of a current reservation
    // tells the two apart.
    if (in.Room.Situation == QLatin1String(fields::kLivre))
        return Cut(w.Tr(in.Current ? kReservado : kLivre), kCaptionLength);
    if (in.Room.Situation == QLatin1String(fields::kOcupado)) return FirstWord(in.Stay.value_or(Booking{}).Guest);
    return QString();
}

}  // namespace

// Tells whether DecideRoom passes over the first later reservation and looks at the other one:
// when the caption is the reserved one, or when the occupant and the reservation's guest have
// exactly the same full name.
bool SetsFirstLaterAside(const RoomInputs& in, const Wording& w) {
    if (!in.FirstLater) return false;
    const bool occupied = in.Room.Situation == QLatin1String(fields::kOcupado);
    return SituationCaption(in, w) == Cut(w.Tr(kReservado), kCaptionLength) ||
           (occupied && in.FirstLater->Guest == in.Stay.value_or(Booking{}).Guest);
}

BoardRow DecideRoom(const RoomInputs& in, const BoardRow& previous, const Wording& w) {
    const RoomRow& room = in.Room;
    // What is not reset below carries over from the previous row: the hints of the date, time,
    // block, reservation and guest images, and the main picture when the room is neither free nor
    // occupied.
    BoardRow r = previous;
    r.CodEntrada = room.StayCode;
    r.CodApartamento = room.Code;
    r.Apartamento = room.Name;
    r.CodCategoria = room.CategoryCode;
    r.Categoria = room.Category;
    r.Situacao = room.Situation;
    r.Manutencao = room.Cleaning;
    r.CodReserva = room.StayReservation;
    // The branches below only switch images on, so all of them must be off first; otherwise an
    // icon of the previous row would stay visible.
    r.ImageDateVisible = r.ImageTimeVisible = r.ImageResVisible = r.ImageBlockVisible = r.ImageHospVisible =
        r.ImageHospsVisible = false;
    r.ImageHint.clear();
    r.DBCategHint.clear();
    r.HospedeCaption.clear();
    r.HospedeHint.clear();

    const int64_t now = in.Now;
    const int64_t today = now / kMsPerDay;
    const int64_t nowMs = now % kMsPerDay;
    const QString& name = room.Name;
    const bool occupied = room.Situation == QLatin1String(fields::kOcupado);
    QString occupant;

    if (room.Situation == QLatin1String(fields::kLivre)) {
        r.ImagePicture = 0;
        if (!in.Current) {
            r.ImageHint = FreeDoorHint(w);
            r.HospedeCaption = SituationCaption(in, w);
            r.HospedeHint = FreeCaptionHint(w, name);
        } else {
            const Booking& res = *in.Current;
            r.ImagePicture = 2;
            r.ImageDateHint = ReservedEndHint(w, name, res.Guest, res.End());
            r.ImageDateVisible = true;
            // The countdown and its warning appear only on the day of the end and before its time,
            // which keeps the difference of the two times of day positive. With the end at 18:00
            // and now at 16:30 it shows 01 and 30; an end at 00:30 tomorrow shows no countdown
            // yet.
            if (res.EndDay == today && res.EndMs > nowMs) {
                r.ImageTimeHint = ReservedTimeHint(w, name, res.Guest, res.EndMs - nowMs);
                r.ImageTimeVisible = true;
                r.ImageBlockPicture = 6;
                r.ImageBlockHint = ReservationWarning(w, name, res.Guest);
                r.ImageBlockVisible = true;
            }
            r.ImageHint = ReservedDoorHint(w, name, room.Category, res);
            r.HospedeCaption = SituationCaption(in, w);
            r.HospedeHint = ReservedCaptionHint(w, name, res.Guest);
        }
    } else if (occupied) {
        r.ImagePicture = 1;
        const Booking stay = in.Stay.value_or(Booking{});
        occupant = stay.Guest;
        // The comparison is strict: at the very moment of its end a stay counts as over and gets
        // picture 7.
        if (now < stay.End()) {
            r.ImageDateHint = OccupiedEndHint(w, name, occupant, stay.End());
            r.ImageDateVisible = true;
            if (stay.EndDay == today && stay.EndMs > nowMs) {
                r.ImageTimeHint = OccupiedTimeHint(w, name, occupant, stay.EndMs - nowMs);
                r.ImageTimeVisible = true;
                r.ImageBlockPicture = 6;
                r.ImageBlockHint = StayWarning6(w, name, occupant);
                r.ImageBlockVisible = true;
            }
        } else {
            r.ImageBlockPicture = 7;
            r.ImageBlockHint = StayWarning7(w, name, occupant);
            r.ImageBlockVisible = true;
        }
        const int guests = stay.Adults + stay.Children;
        // One guest shows the single icon, two the group icon, three or more both, and none
        // neither. Two adults and a child make 3, so both appear, with the same hint.
        r.ImageHospVisible = guests == 1 || guests >= 3;
        r.ImageHospsVisible = guests >= 2;
        r.ImageHospHint = GuestsHint(w, name, stay.Adults, stay.Children);
        r.ImageHospsHint = r.ImageHospHint;
        r.ImageHint = OccupiedDoorHint(w, name, room.Category, stay);
        r.HospedeCaption = SituationCaption(in, w);
        r.HospedeHint = OccupiedCaptionHint(w, name, occupant);
    }

    // The later reservation.
    if (in.FirstLater) {
        const Booking* later = &*in.FirstLater;
        if (SetsFirstLaterAside(in, w)) later = in.OtherLater ? &*in.OtherLater : nullptr;
        // The end is tested, not the start, so a reservation that has begun but not ended is still
        // announced.
        if (later != nullptr && later->End() > now) {
            r.ImageResVisible = true;
            r.ImageResHint = LaterReservationHint(w, name, later->Guest, later->Start());
        }
    }

    // Must follow the situation branches, since it replaces their picture, tests their caption and
    // extends their hint.
    if (room.Cleaning == 1) {
        // A reserved room also gets picture 4 here, losing picture 2, because its situation is
        // still free.
        r.ImagePicture = room.Situation == QLatin1String(fields::kLivre) ? 4 : 5;
        // Only the free caption is replaced; a reserved room and an occupant's name keep theirs.
        if (r.HospedeCaption == Cut(w.Tr(kLivre), kCaptionLength))
            r.HospedeCaption = Cut(w.Tr(Pt("EM MANUTENÇÃO")), kCaptionLength);
        // The hint was cut before the cleaning lines were added, so the longer text is cut again.
        r.HospedeHint = Cut(r.HospedeHint + CleaningLines(w), kHintLength);
    }
    r.DBCategHint = CategoryHint(w, room.Category);
    return r;
}

}  // namespace quarvel::model::board
