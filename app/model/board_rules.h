#pragma once
// What one panel of the reception board shows, decided and worded without
// datasets: the room's row of the board query, its open stay, the
// reservation that covers now, the later reservations and the clock go in;
// the row of the board model (MQryTBRecep) comes out.
//
// Decision, in order (DecideRoom):
//   1. the six icon flags go off; the door hint, the category hint, the
//      caption and its hint are emptied; every other hint, the warning
//      picture and (for a situation other than "LIVRE" and "OCUPADO") the
//      door picture keep the values of the previous row;
//   2. "LIVRE": picture 0 and the free texts, or, with a reservation
//      covering now, picture 2, "RESERVADO", the end-date icon, and when it
//      ends later today the time icon and warning 6;
//   3. "OCUPADO": picture 1 and the stay's texts; a departure still ahead
//      shows the end-date icon (with the time icon and warning 6 when it is
//      later today), a departure reached shows warning 7; the guest icons
//      follow adults plus children (1: one, 2: several, 3 or more: both);
//   4. every room: the first running reservation by exit date is the later
//      one, unless it is the one shown as current (caption "RESERVADO") or
//      its guest is the occupant: then the next reservation of the room
//      (another code, entry not before today) stands in; its icon shows
//      only when it ends after now;
//   5. the cleaning indicator 1 (any other value is none) turns the picture
//      to 4 (free) or 5, a plain "LIVRE" caption to "EM MANUTENÇÃO", and
//      appends the cleaning lines to the caption hint;
//   6. the category hint.
// "Later by at least a millisecond" is a strict comparison of whole
// milliseconds.
//
// Texts: every fixed phrase goes through the wording's translation; lines
// are joined with single line feeds; every hint is cut to 650 characters,
// the caption to 30.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/services/text.h"

namespace quarvel {
class Services;
}

namespace quarvel::model::board {

inline constexpr int kHintLength = 650;
inline constexpr int kCaptionLength = 30;

// How fixed phrases, money and dates are written.
struct Wording {
    std::function<QString(Phrase)> Tr;
    std::function<QString(double)> Money;
    // The configured date display format.
    QString DateFormat = QStringLiteral("dd/MM/yyyy");
    // The desk's translation, FormataMoeda and date format.
    static Wording Of(Services& services);
};

// A stay (ENT_ columns) or a reservation (RES_ columns) with its guest's
// name. Moments are whole milliseconds (charges.h Moment); amounts are the
// stored values.
struct Booking {
    QString Code;
    QString Room;  // room code
    QString GuestCode;
    QString Guest;  // the guest's name ("" when no guest row)
    int32_t StartDay = 0, StartMs = 0;
    int32_t EndDay = 0, EndMs = 0;  // expected departure or exit
    int Adults = 0, Children = 0, Paying = 0;
    double Daily = 0;
    int Days = 0;
    double TotalDaily = 0, PerHour = 0;
    int Hours = 0;
    double TotalHours = 0, PerMinute = 0;
    int Minutes = 0;
    double TotalMinutes = 0, Calls = 0, Bar = 0, SubTotal = 0, Extras = 0, Pending = 0, Advances = 0, Net = 0,
           Total = 0, Due = 0, Paid = 0;
    int64_t Start() const;
    int64_t End() const;
};

// A room's row of the board query.
struct RoomRow {
    QString Code;  // APA_CODAPARTAMENTO
    QString Name;  // APA_APARTAMENTO
    QString CategoryCode;
    QString Category;
    QString Situation;  // "LIVRE", "OCUPADO" or anything stored
    int Cleaning = 0;   // APA_MANUTENCAO
    QString StayCode;   // APA_CODENTRADA
    QString StayReservation;  // ENT_CODRESERVA of the joined stay
};

// A row of the board model, field by field.
struct BoardRow {
    QString Apartamento, Categoria, Situacao, HospedeCaption, CodCategoria, CodApartamento;
    int Manutencao = 0;
    QString CodEntrada, CodReserva;
    bool ImageDateVisible = false, ImageTimeVisible = false, ImageResVisible = false, ImageBlockVisible = false,
         ImageHospVisible = false, ImageHospsVisible = false;
    QString ImageHint, DBCategHint, HospedeHint, ImageDateHint, ImageTimeHint, ImageBlockHint, ImageHospHint,
        ImageHospsHint, ImageResHint;
    int ImagePicture = 0;
    int ImageBlockPicture = 0;
    bool operator==(const BoardRow&) const = default;
};

struct RoomInputs {
    RoomRow Room;
    // The open stay the room names, from the in-memory copy (none: missing).
    std::optional<Booking> Stay;
    // The reservation that covers now (ApartReservSQL).
    std::optional<Booking> Current;
    // The room's first running reservation by exit date.
    std::optional<Booking> FirstLater;
    // The room's next reservation other than FirstLater (entry not before
    // today, active, unused).
    std::optional<Booking> OtherLater;
    int64_t Now = 0;  // the clock, whole milliseconds
};

BoardRow DecideRoom(const RoomInputs& in, const BoardRow& previous, const Wording& w);

// Whether the decision sets the room's first later reservation aside for
// OtherLater: the room shows as reserved, or its occupant is that
// reservation's guest. It reads the room, its stay, the reservation
// covering now and FirstLater (with their guests' names), not OtherLater,
// so that OtherLater need be read only where this holds.
bool SetsFirstLaterAside(const RoomInputs& in, const Wording& w);

// Among a room's running reservations (in the in-memory copy's order), the
// one that covers now, compared to the second: the only one, or with
// several the first that has not ended. Its index, or none.
std::optional<size_t> CoveringReservation(const std::vector<Booking>& room, int64_t now);

// ---- the texts
// "hh:mm de " + the date in the configured format.
QString MomentText(const Wording& w, int64_t moment);
QString FreeDoorHint(const Wording& w);
QString FreeCaptionHint(const Wording& w, const QString& room);
QString ReservedEndHint(const Wording& w, const QString& room, const QString& guest, int64_t end);
// left: the time left in milliseconds.
QString ReservedTimeHint(const Wording& w, const QString& room, const QString& guest, int64_t left);
QString ReservationWarning(const Wording& w, const QString& room, const QString& guest);
QString ReservedCaptionHint(const Wording& w, const QString& room, const QString& guest);
QString ReservedDoorHint(const Wording& w, const QString& room, const QString& category, const Booking& r);
QString OccupiedEndHint(const Wording& w, const QString& room, const QString& occupant, int64_t end);
QString OccupiedTimeHint(const Wording& w, const QString& room, const QString& occupant, int64_t left);
QString StayWarning6(const Wording& w, const QString& room, const QString& occupant);
QString StayWarning7(const Wording& w, const QString& room, const QString& occupant);
QString GuestsHint(const Wording& w, const QString& room, int adults, int children);
QString OccupiedCaptionHint(const Wording& w, const QString& room, const QString& occupant);
QString OccupiedDoorHint(const Wording& w, const QString& room, const QString& category, const Booking& s);
QString LaterReservationHint(const Wording& w, const QString& room, const QString& guest, int64_t entry);
// Appended to a caption hint: a line feed and the two cleaning lines.
QString CleaningLines(const Wording& w);
QString CategoryHint(const Wording& w, const QString& category);

}  // namespace quarvel::model::board
