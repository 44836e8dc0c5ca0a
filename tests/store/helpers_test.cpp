/*
 * Covers three small helpers: counting a delimiter in a text, opening an address through a
 * replaceable opener, and waiting while events are still served.
 */
#include "store/helpers.h"
#include "platform/shell.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

// An empty text gives -1, but an empty delimiter gives 0. Matches do not overlap: "aa" is found
// twice in "aaaa", not three times. Without exact, letter case is ignored.
TEST(CountOccurrences, Cases) {
    struct Case {
        const char* text;
        const char* delimiter;
        bool exact;
        int expected;
    } cases[] = {
        {"a/b/c", "/", false, 2},  {"abc", "/", false, 0},    {"", "/", false, -1},
        {"Abcabc", "B", false, 2}, {"Abcabc", "B", true, 0},  {"abc", "", false, 0},
        {"aaaa", "aa", true, 2},   {"http://x.org", "/", false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store::CountOccurrences(c.text, c.delimiter, c.exact), c.expected)
            << c.text << " / " << c.delimiter;
}

TEST(ShellOpen, GoesThroughTheInstalledOpener) {
    QStringList opened;
    platform::SetShellOpener([&](const QString& t) { opened << t; });
    store::ShellOpen(QStringLiteral("http://127.0.0.1/a b"));
    // The opener refers to the local list, so it must be removed before the test returns.
    platform::ResetShellOpener();
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1/a b"});
}

TEST(WaitSeconds, ServesEventsWhileWaiting) {
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    QElapsedTimer clock;
    clock.start();
    store::WaitSeconds(0.3f);
    EXPECT_TRUE(timerRan);
    // The bound is 10 ms below the 300 asked for, to allow for timer rounding.
    EXPECT_GE(clock.elapsed(), 290);
    clock.restart();
    store::WaitSeconds(0);
    EXPECT_LT(clock.elapsed(), 200);
}
