#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// The scheduler's rules, free of windows and databases so they can be tested on their own.
namespace scheduler {

enum class Unit { Seconds, Minutes, Hours, Days, Months };

// "Seconds", "Minutes", "Hours", "Days"; any other word counts in calendar months.
Unit UnitOf(const QString& multiplier);

// Number of unit boundaries between two local times, without sign: calendar positions, not
// elapsed time (10:00:59 and 10:01:00 are one minute apart).
qint64 BoundariesBetween(const QDateTime& a, const QDateTime& b, Unit unit);

// VLinterval as a whole number in the 16-bit range, or nothing (the row is never started).
std::optional<int> ReadInterval(const QVariant& value);

// A row is due when it never ran, or when more boundaries than its interval lie between its
// last run and now (equal is not due).
bool IsDue(const QVariant& lastRun, const QDateTime& now, int interval, Unit unit);

// The daily hours window. Both ends belong to it. A window whose end lies before its start
// runs over midnight: from the start to midnight and from midnight to the end.
struct HoursWindow {
    QTime start;
    QTime end;
    bool contains(const QTime& t) const;
};

// Builds the window from StartHour/StartType/EndHour/EndType ("12 AM" is the midnight that
// begins the day, "12 PM" noon). Throws std::runtime_error("Type mismatch") for an hour that is
// not a number.
HoursWindow MakeHoursWindow(const QString& startHour, const QString& startType,
                            const QString& endHour, const QString& endType);

} // namespace scheduler
