/*
 * Checks the scheduler's decisions as plain functions of their arguments: is a search due, is a
 * stored interval usable, does a time of day fall within the permitted hours. Two of the tests
 * walk tables of cases, each row giving the input and the expected answer, so a new boundary is
 * one more row. Times are fixed text, and the result does not depend on the clock.
 */
#include "app/scheduler.h"

#include <gtest/gtest.h>

using namespace scheduler;

namespace {
QDateTime At(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }
} // namespace

// A search is due once the number of unit boundaries crossed since the last run exceeds the
// interval. From 10:00:30 to 10:05:59 the minute changes five times, and 5 is not more than 5; at
// 10:06:00 it has changed six times. So interval 0 waits for the next boundary, and -1 is due even
// with none crossed.
TEST(Scheduler, DueTestByCalendarBoundaries) {
    struct Case {
        const char* last; // nullptr: never ran
        const char* now;
        int interval;
        const char* unit;
        bool due;
    } cases[] = {
        {nullptr, "2026-12-17 10:00:00", 5, "Minutes", true},
        {"2026-12-17 10:00:30", "2026-12-17 10:05:59", 5, "Minutes", false},
        {"2026-12-17 10:00:30", "2026-12-17 10:06:00", 5, "Minutes", true},
        {"2026-12-14 15:00:00", "2026-12-15 23:59:59", 1, "Days", false}, // Monday to Tuesday
        {"2026-12-14 15:00:00", "2026-12-16 00:00:00", 1, "Days", true},  // Wednesday
        {"2026-12-17 10:00:00", "2026-12-17 10:00:10", 10, "Seconds", false},
        {"2026-12-17 10:00:00", "2026-12-17 10:00:11", 10, "Seconds", true},
        {"2026-12-17 10:00:59", "2026-12-17 10:00:59", 0, "Minutes", false},
        {"2026-12-17 10:00:59", "2026-12-17 10:01:00", 0, "Minutes", true},
        {"2026-12-17 10:00:00", "2026-12-17 10:00:00", -1, "Seconds", true},
        {"2026-12-17 10:59:59", "2026-12-17 11:00:00", 0, "Hours", true},
        {"2026-12-17 10:00:00", "2026-12-17 10:59:59", 0, "Hours", false},
        {"2026-12-17 23:59:00", "2026-12-18 00:01:00", 0, "Days", true},
        // The clock set back: counted without sign.
        {"2026-12-17 10:10:00", "2026-12-17 10:04:00", 5, "Minutes", true},
        {"2026-12-17 10:10:00", "2026-12-17 10:05:00", 5, "Minutes", false},
        // Any other word counts calendar months.
        {"2026-11-30 23:00:00", "2026-12-01 00:00:00", 0, "weeks", true},
        {"2026-12-01 00:00:00", "2026-12-31 23:59:59", 0, "weeks", false},
        {"2026-10-31 00:00:00", "2026-12-01 00:00:00", 1, "minutes", true}, // case matters
    };
    for (const Case& c : cases) {
        const QVariant last = c.last ? QVariant(At(c.last)) : QVariant();
        EXPECT_EQ(IsDue(last, At(c.now), c.interval, UnitOf(c.unit)), c.due)
            << (c.last ? c.last : "never") << " -> " << c.now << " " << c.interval << " " << c.unit;
    }
}

// nullopt means unusable, which differs from a valid 0. A fraction is refused instead of rounded,
// 32768 is one past the range, and blanks around digits are ignored.
TEST(Scheduler, IntervalMustBeAWhole16BitNumber) {
    EXPECT_EQ(ReadInterval(QVariant()), std::nullopt);
    EXPECT_EQ(ReadInterval(QVariant(QString("abc"))), std::nullopt);
    EXPECT_EQ(ReadInterval(QVariant(2.5)), std::nullopt);
    EXPECT_EQ(ReadInterval(QVariant(32768)), std::nullopt);
    EXPECT_EQ(ReadInterval(QVariant(-32768)), -32768);
    EXPECT_EQ(ReadInterval(QVariant(QString(" 15 "))), 15);
    EXPECT_EQ(ReadInterval(QVariant(qlonglong(0))), 0);
}

TEST(Scheduler, HoursWindow) {
    struct Case {
        const char* sh;
        const char* st;
        const char* eh;
        const char* et;
        const char* time;
        bool inside;
    } cases[] = {
        // The defaults: midnight to noon, both ends inside.
        {"12", "AM", "12", "PM", "00:00:00", true},
        {"12", "AM", "12", "PM", "12:00:00", true},
        {"12", "AM", "12", "PM", "12:00:01", false},
        {"9", "AM", "5", "PM", "08:59:59", false},
        {"9", "AM", "5", "PM", "17:00:00", true},
        {"9", "am", "5", "pm", "17:00:01", false},
        // A window over midnight runs from its start to midnight and on to its end.
        {"10", "PM", "6", "AM", "23:30:00", true},
        {"10", "PM", "6", "AM", "03:00:00", true},
        {"10", "PM", "6", "AM", "06:00:00", true},
        {"10", "PM", "6", "AM", "12:00:00", false},
        {"10", "PM", "6", "AM", "21:59:59", false},
    };
    for (const Case& c : cases) {
        // 12 AM is hour 0 and 12 PM is hour 12, so the first rows span 00:00:00 to 12:00:00. An
        // hour that is no number throws here, before any time is tested.
        const HoursWindow w = MakeHoursWindow(c.sh, c.st, c.eh, c.et);
        EXPECT_EQ(w.contains(QTime::fromString(c.time, "HH:mm:ss")), c.inside)
            << c.sh << c.st << "-" << c.eh << c.et << " at " << c.time;
    }
    EXPECT_THROW(MakeHoursWindow("nine", "AM", "5", "PM"), std::runtime_error);
}
