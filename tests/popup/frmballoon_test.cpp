/*
 * Builds the popup window directly, with no notifier behind it, and checks its look, place, focus,
 * clicks and timer. Make puts the popup in a QPointer, which turns null by itself when the popup
 * is deleted, so the tests that expect it to close wait for that. Addresses handed to the shell
 * are recorded instead of opened. The popup has its position and a running timer as soon as it is
 * constructed, unless the interval is 0; DisplayNotification brings it on the screen.
 */
#include "worker/popup/frmballoon.h"

#include "platform/gui/icons.h"
#include "platform/shell.h"
#include "platform/tray/tray.h"
#include "tests/support/testenv.h"
#include "worker/popup/popuplogic.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace worker::popup;
using testing_support::WaitFor;

namespace {

class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetShellOpener([this](const QString& t) { opened << t; });
    }
    void TearDown() override {
        platform::ResetShellOpener();
        // A popup that closed itself has left the pointer null, so nothing is deleted twice.
        delete popup.data();
    }
    // A second call loses track of the first popup, so that one must be gone by then.
    frmBalloon* Make(int intervalMs = 7000) {
        popup = new frmBalloon("7", intervalMs, "loaded");
        return popup;
    }
    QStringList opened;
    QPointer<frmBalloon> popup;
};

TEST_F(BalloonTest, LoadSetsTitleTimerTextsAndAWindowThatTakesNoFocus) {
    frmBalloon* p = Make();
    EXPECT_EQ(p->titleText(), "Vantorel Notification");
    EXPECT_EQ(p->lbl1Text(), "Text1");
    EXPECT_EQ(p->lbl2Text(), "Text1");
    EXPECT_EQ(p->label1Text(), "loaded");
    EXPECT_EQ(p->displayTimeText(), "7");
    EXPECT_EQ(p->timer1Interval(), 7000);
    EXPECT_TRUE(p->timer1Active());
    // The form measures 4230 by 2040 twips; at 15 twips to the pixel that is 282 by 136.
    EXPECT_EQ(p->size(), QSize(282, 136));

    const Qt::WindowFlags f = p->windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint)) << "no title bar";
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(p->windowType(), Qt::ToolTip) << "out of the task bar, never activated";
    EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));

    // The focus stays in the window the user is typing in.
    QLineEdit typing;
    typing.show();
    typing.activateWindow();
    typing.setFocus();
    // Unless the line edit has the focus first, the checks after the popup is shown would prove
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &typing; }, 2000));
    p->setTexts("'kw' was found", "http://a/");
    p->DisplayNotification();
    EXPECT_TRUE(p->isVisible());
    // Lets a focus change that is still queued arrive before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &typing);
    EXPECT_EQ(QApplication::activeWindow(), &typing);
    EXPECT_EQ(p->lbl1Text(), "'kw' was found");
}

// The title keeps off the popup's left edge by the margin its texts keep from the picture.
TEST_F(BalloonTest, TitleKeepsTheTextsMarginFromTheLeftEdge) {
    frmBalloon* p = Make();
    const QImage image = p->grab().toImage();
    // At 15 twips to the pixel the margin is 120 twips or 8 pixels, and the texts begin at pixel
    // 88.
    const int margin = platform::TwipsToPixels(1320 - 1200);
    ASSERT_EQ(p->lbl1Box()->x(), platform::TwipsToPixels(1320));
    // The first column of the title's row with ink on the band.
    const int top = platform::TwipsToPixels(60), bottom = platform::TwipsToPixels(60 + 315);
    // This point lies above the title's row, so it gives the band's bare colour to compare with.
    const QColor band = image.pixelColor(2, platform::TwipsToPixels(30));
    int ink = -1;
    // Goes column by column from the left. The break leaves only the inner loop; the outer one
    // ends because ink is no longer negative. If nothing stands out, ink stays -1 and fails the
    // check below.
    for (int x = 0; x < image.width() && ink < 0; ++x)
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.lightness() - band.lightness()) > 60) {
                ink = x;
                break;
            }
        }
    EXPECT_GE(ink, margin);
    EXPECT_LE(ink, margin + 4);
}

TEST_F(BalloonTest, ClicksOpenTheAddressAndTheCloseBoxCloses) {
    frmBalloon* p = Make();
    p->setTexts("'kw' was not found", "Attempted URL: www.example.com/x");
    p->DisplayNotification();
    QTest::mouseClick(p->lbl1Box(), Qt::LeftButton);
    QTest::mouseClick(p->lbl2Box(), Qt::LeftButton);
    QTest::mouseClick(p->picture1(), Qt::LeftButton);
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() - 5, p->height() - 5));
    EXPECT_EQ(opened, QStringList(4, "http://www.example.com/x"));
    QTest::mouseClick(p, Qt::RightButton, {}, QPoint(p->width() - 5, p->height() - 5));
    EXPECT_EQ(opened.size(), 4) << "only the left button clicks";

    opened.clear();
    QTest::mouseClick(p->picture2(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return popup.isNull(); }, 2000)) << "the close box unloads";
    // A close box click that went on to the form would have opened the address as well.
    EXPECT_TRUE(opened.isEmpty());
}

// An opener that cannot start (no task left for it, say) throws; the click drops the address
// and nothing leaves the popup's event handler.
TEST_F(BalloonTest, AClickWhoseOpenerCannotStartThrowsNothing) {
    platform::SetShellOpener([this](const QString& t) {
        // Recorded before the throw, so the list shows that each click did reach the opener.
        opened << t;
        throw std::runtime_error("Resource temporarily unavailable");
    });
    frmBalloon* p = Make();
    p->setTexts("'kw' was found", "www.example.com/x");
    p->DisplayNotification();
    EXPECT_NO_THROW(QTest::mouseClick(p->lbl2Box(), Qt::LeftButton));
    EXPECT_NO_THROW(QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(5, p->height() - 5)));
    EXPECT_EQ(opened, QStringList(2, "http://www.example.com/x"));
    EXPECT_TRUE(p->timer1Active());
}

TEST_F(BalloonTest, AddressLineUnderlinesUnderTheMouse) {
    frmBalloon* p = Make();
    p->setTexts("x", "http://a/");
    p->DisplayNotification();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    QTest::mouseMove(p->lbl2Box(), QPoint(5, 5));
    EXPECT_TRUE(WaitFor([&] { return p->lbl2Underlined(); }, 2000));
    // Moves onto the form's corner, away from the address line, so that the line sees the mouse
    // leave.
    QTest::mouseMove(p, QPoint(p->width() - 5, p->height() - 5));
    EXPECT_TRUE(WaitFor([&] { return !p->lbl2Underlined(); }, 2000));
}

TEST_F(BalloonTest, Timer1ClosesThePopupAlsoWhenHidden) {
    frmBalloon* p = Make(200);
    p->DisplayNotification();
    // Hiding must not stop the timer, or a popup hidden early would stay loaded for good.
    p->hide();
    EXPECT_TRUE(WaitFor([&] { return popup.isNull(); }, 3000));

    frmBalloon* never = Make(0);
    EXPECT_FALSE(never->timer1Active()) << "a display time of 0 never closes";
}

TEST_F(BalloonTest, PlacedByTheFormulaFromTheTraysReferencePoint) {
    frmBalloon* p = Make();
    const QPoint reference = platform::tray::PopupReferencePoint();
    const QPointF twips = PopupPositionTwips(reference, 4230, 2040);
    // The formula works in twips, so its result is divided by 15 and rounded to whole pixels
    // before it is compared.
    const QPoint formula(int(std::lround(twips.x() / 15)), int(std::lround(twips.y() / 15)));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // DisplayNotification was not called, so the position has to be set during construction
    // already.
    EXPECT_EQ(p->pos(), KeepInside(formula, p->size(), area));
    EXPECT_TRUE(area.contains(p->geometry())) << "on the screen";
    EXPECT_EQ(p->y(), formula.y()) << "the formula's top is on the screen already";
}

} // namespace
