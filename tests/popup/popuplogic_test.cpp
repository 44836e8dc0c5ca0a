/*
 * Checks the functions behind the notification popup: its texts, how long it stays, what a click
 * opens and where it stands. Each test runs a table of inputs and expected results and streams the
 * input into the failure message, so a failing row can be told from the others. The tests share no
 * state and may run in any order.
 */
#include "worker/popup/popuplogic.h"

#include <gtest/gtest.h>

using namespace worker::popup;

namespace {

TEST(PopupLogic, TextsForFoundAndNotFound) {
    const struct {
        QString turl;
        bool fstatus;
        QString lbl1, lbl2, panel;
    } cases[] = {
        {"http://t/x", true, "'kw' was found", "http://t/x", "Desktop Notification: kw http://t/x"},
        {"", true, "'kw' was found", "http://page/", "Desktop Notification: kw http://page/"},
        {"   ", false, "'kw' was not found", "Attempted URL: http://page/",
         "Desktop Notification: kw http://page/"},
        {"", false, "'kw' was not found", "Attempted URL: http://page/",
         "Desktop Notification: kw http://page/"},
    };
    for (const auto& c : cases) {
        const NotificationTexts t = MakeNotificationTexts(c.turl, c.fstatus, "http://page/", "kw");
        EXPECT_EQ(t.lbl1, c.lbl1) << c.turl.toStdString();
        EXPECT_EQ(t.lbl2, c.lbl2) << c.turl.toStdString();
        EXPECT_EQ(t.panel, c.panel) << c.turl.toStdString();
    }
    EXPECT_EQ(PopupTitle(), "Vantorel Notification");
}

// Seconds as text become whole milliseconds. Blanks around the number are accepted, "65.535" is
// the highest value tried that passes, and "0.0004" is 0.4 ms, which comes out as 0.
TEST(PopupLogic, DisplayTime) {
    const struct {
        QString text;
        int ms;
    } good[] = {{"7", 7000}, {"2.5", 2500},     {" 3 ", 3000},
                {"0", 0},    {"65.535", 65535}, {"0.0004", 0}};
    for (const auto& c : good)
        EXPECT_EQ(DisplayTimeMs(c.text), c.ms) << c.text.toStdString();

    // Two error numbers are told apart: 13 for text that is not wholly a number, "nan" included,
    // and 380 for a number out of range. "65.536" would be 65536 ms, one more than the 65535
    // accepted above.
    const struct {
        QString text;
        int number;
    } bad[] = {{"abc", 13}, {"", 13},        {"7s", 13}, {"nan", 13},
               {"66", 380}, {"65.536", 380}, {"-1", 380}};
    for (const auto& c : bad) {
        try {
            DisplayTimeMs(c.text);
            // Without this line a call that returns normally would let the row pass.
            ADD_FAILURE() << "no error for " << c.text.toStdString();
        } catch (const PopupError& e) {
            EXPECT_EQ(e.number, c.number) << c.text.toStdString();
        }
    }
}

TEST(PopupLogic, AddressOpenedByAClick) {
    const struct {
        QString lbl2, target;
    } cases[] = {
        {"http://a/b", "http://a/b"},
        {"Attempted URL: http://a/b", "http://a/b"},
        {"Attempted URL: a.example/b", "http://a.example/b"},
        {"attempted URL: a", "http://attempted URL: a"}, // the prefix is matched exactly
        {"HTTPS://A/B", "HTTPS://A/B"},
        {"ftp://f/g", "ftp://f/g"},
        {"File:///tmp/x.html", "File:///tmp/x.html"},
        {"www.example.com", "http://www.example.com"},
        {"", "http://"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GotoTarget(c.lbl2), c.target) << c.lbl2.toStdString();
}

// The reference point is scaled by 16.5674 across and 14.886 down, then the popup's size is taken
// off: 1700 * 16.5674 - 4230 = 23934.58. A reference of 0,0 therefore gives the negated size.
TEST(PopupLogic, PlacementFormula) {
    const struct {
        QPoint reference;
        double left, top;
    } cases[] = {
        {{1700, 1040}, 23934.58, 13441.44},
        {{0, 0}, -4230, -2040},
        {{1920, 1080}, 16.5674 * 1920 - 4230, 14.886 * 1080 - 2040},
    };
    for (const auto& c : cases) {
        const QPointF p = PopupPositionTwips(c.reference, 4230, 2040);
        EXPECT_NEAR(p.x(), c.left, 0.02) << c.reference.x();
        EXPECT_NEAR(p.y(), c.top, 0.02) << c.reference.y();
    }
}

// A popup that stands out is moved back just far enough: 1838 + 282 = 2120 passes 1920, so x
// becomes 1920 - 282 = 1638 while y stays 914.
TEST(PopupLogic, KeepInsideMovesOnlyWhatStandsOut) {
    const QRect area(0, 0, 1920, 1050);
    const QSize size(282, 136);
    const struct {
        QPoint in, out;
    } cases[] = {
        {{1595, 896}, {1595, 896}}, // inside: unchanged
        {{1838, 914}, {1638, 914}}, // past the right edge
        {{-282, -136}, {0, 0}},     // no reference point: top-left
        {{100, 1000}, {100, 914}},  // below the bottom
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepInside(c.in, size, area), c.out) << c.in.x() << "," << c.in.y();
    // When the popup is larger than the area, its top left corner wins. Aligning the right edge
    // would give 200 - 300 = -100 and push the start out of view.
    EXPECT_EQ(KeepInside({50, 50}, {300, 300}, QRect(0, 0, 200, 200)), QPoint(0, 0));
}

} // namespace
