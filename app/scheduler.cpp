/*
 * Decides from plain values whether a row may start: its columns become a unit, an interval and an
 * hours window, and its last run is measured against the current time. IsDue calls
 * BoundariesBetween, which places both times on one integer scale through Position and takes the
 * distance. Nothing here keeps state between calls.
 */
#include "scheduler.h"

#include "store/searchtable.h"

#include <cmath>
#include <stdexcept>

namespace scheduler {
namespace {

// Position of a local time on the unit's scale, counted from a fixed origin.
qint64 Position(const QDateTime& t, Unit unit) {
    const QDate d = t.date();
    const qint64 day = d.toJulianDay();
    const qint64 second = day * 86400 + t.time().msecsSinceStartOfDay() / 1000;
    switch (unit) {
    case Unit::Seconds:
        return second;
    case Unit::Minutes:
        return second / 60;
    case Unit::Hours:
        return second / 3600;
    case Unit::Days:
        return day;
    case Unit::Months:
        // December 2023 gives 24288 and January 2024 gives 24289, so a change of year is still one
        // step; the day of the month plays no part.
        return qint64(d.year()) * 12 + d.month();
    }
    return 0;
}

QTime TwelveHourTime(const QString& hourText, const QString& type) {
    bool ok = false;
    const double value = hourText.trimmed().toDouble(&ok);
    if (!ok || std::isnan(value))
        throw std::runtime_error("Type mismatch");
    // The remainder turns 12 into 0, so 12 AM becomes 0 and 12 PM becomes 0 + 12 = 12.
    int hour = int(std::lround(value)) % 12;
    if (hour < 0)
        hour += 12;
    if (type.trimmed().compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0)
        hour += 12;
    return QTime(hour, 0, 0);
}

} // namespace

Unit UnitOf(const QString& multiplier) {
    if (multiplier == QLatin1String("Seconds"))
        return Unit::Seconds;
    if (multiplier == QLatin1String("Minutes"))
        return Unit::Minutes;
    if (multiplier == QLatin1String("Hours"))
        return Unit::Hours;
    if (multiplier == QLatin1String("Days"))
        return Unit::Days;
    return Unit::Months;
}

qint64 BoundariesBetween(const QDateTime& a, const QDateTime& b, Unit unit) {
    return std::llabs(Position(b, unit) - Position(a, unit));
}

std::optional<int> ReadInterval(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        const qlonglong whole = value.toLongLong(); // the usual column: no text in between
        if (!store::IsReadableInterval(whole))
            return std::nullopt;
        return int(whole);
    }
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    // "15.0" passes and "2.5" does not; NaN differs from its own floor and is refused too.
    if (!ok || number != std::floor(number) || number < double(store::kMinInterval) ||
        number > double(store::kMaxInterval))
        return std::nullopt;
    return int(number);
}

bool IsDue(const QVariant& lastRun, const QDateTime& now, int interval, Unit unit) {
    if (!lastRun.isValid() || lastRun.isNull())
        return true;
    const QDateTime last = lastRun.toDateTime();
    if (!last.isValid())
        return false; // a last run that is not a date-time fails the row's test: passed over

    // With an interval of 5 minutes and a last run at 10:00:59, 10:05:00 is 5 boundaries away and
    // not due; 10:06:00 is 6 away and due.
    return BoundariesBetween(last, now, unit) > interval;
}

bool HoursWindow::contains(const QTime& t) const {
    // For 22:00 to 06:00, 23:30 passes by the first test and 03:00 by the second. Equal ends admit
    // just that one instant.
    if (end < start)
        return t >= start || t <= end;
    return t >= start && t <= end;
}

HoursWindow MakeHoursWindow(const QString& startHour, const QString& startType,
                            const QString& endHour, const QString& endType) {
    return {TwelveHourTime(startHour, startType), TwelveHourTime(endHour, endType)};
}

} // namespace scheduler
