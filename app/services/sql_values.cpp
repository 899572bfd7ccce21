/*
 * Prepares values and names for SQL statements: BindParam chooses the engine's setter from the Qt
 * type a value holds, while CheckSqlName tests a name, which cannot be bound as a parameter and
 * has to stand in the text itself.
 */
#include "app/services/sql_values.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include "app/services/text.h"
#include "platform/data/params.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

void BindParam(vrd::data::TParam& param, const QVariant& value) {
    // Tested before the type, because a null of type int would otherwise be bound as 0 instead of
    // NULL.
    if (value.isNull()) {
        param.Clear();
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            param.SetAsBoolean(value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
            param.SetAsInteger(value.toInt());
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            param.SetAsLargeInt(value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            param.SetAsFloat(value.toDouble());
            break;
        case QMetaType::QDate: {
            const QDate d = value.toDate();
            param.SetAsDate(vrd::rtl::EncodeDate(static_cast<uint16_t>(d.year()), static_cast<uint16_t>(d.month()),
                                                 static_cast<uint16_t>(d.day())));
            break;
        }
        case QMetaType::QDateTime: {
            // Date and time are taken as the QDateTime itself states them, with no change of time
            // zone, and milliseconds are kept.
            const QDateTime t = value.toDateTime();
            const QDate d = t.date();
            const QTime h = t.time();
            param.SetAsDateTime(vrd::rtl::EncodeDateTime(
                static_cast<uint16_t>(d.year()), static_cast<uint16_t>(d.month()), static_cast<uint16_t>(d.day()),
                static_cast<uint16_t>(h.hour()), static_cast<uint16_t>(h.minute()),
                static_cast<uint16_t>(h.second()), static_cast<uint16_t>(h.msec())));
            break;
        }
        default:
            // Strings arrive here, as do types without a case above, by way of their text form in
            // the engine's encoding.
            param.SetAsString(ToEngine(value.toString()));
    }
}

// "Quarto_12" passes; "a b", "a.b" and an empty name throw.
void CheckSqlName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(name).hasMatch()) throw AppError({Pt("Nome de tabela ou campo inválido: "), name});
}

}  // namespace quarvel
