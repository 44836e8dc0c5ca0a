#pragma once
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <stdexcept>

// The rules of the desktop notification popup that need no window: its texts, its display
// time, the address a click opens and where it goes on the screen.
namespace worker::popup {

// A failure of a popup step, with the error number and description the log line shows.
struct PopupError : std::runtime_error {
    PopupError(int number, const char* description)
        : std::runtime_error(description), number(number) {}
    int number;
};

struct NotificationTexts {
    QString lbl1;  // the message line
    QString lbl2;  // the address line
    QString panel; // the status text for the main window
};

// turl empty (or blanks) falls back to the page address.
NotificationTexts MakeNotificationTexts(const QString& turl, bool fstatus, const QString& URL,
                                        const QString& keyword);

// The title over the popup: the application title + " Notification".
QString PopupTitle();

// Milliseconds of the setting DisplayTime (seconds, fractions allowed). Throws PopupError 13
// for a text that is not a number and 380 for a time outside 0 to 65535 ms. 0 never closes.
int DisplayTimeMs(const QString& text);

// The address a click on the popup opens, from the text of its address line.
QString GotoTarget(const QString& lbl2Text);

// The popup's place in twips from the reference point (pixels) and its size in twips, computed
// in single precision with the fixed factor 20: Top = 20y - Height - 0.2557(20y),
// Left = 20x - Width - 0.17163(20x).
QPointF PopupPositionTwips(QPoint reference, float widthTwips, float heightTwips);

// A window at topLeft with this size moved the least needed to lie inside area (its top-left
// corner wins when the window is larger than the area).
QPoint KeepInside(QPoint topLeft, QSize size, const QRect& area);

} // namespace worker::popup
