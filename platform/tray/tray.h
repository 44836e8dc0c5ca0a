#pragma once
#include "platform/window.h"

#include <QPoint>
#include <QString>
#include <functional>

class QSystemTrayIcon;

namespace platform::tray {

// Notification codes that reach the owner window's handler: the mouse messages of the
// desktop's tray protocol, and the click on a balloon.
inline constexpr int kLeftButtonUp = 514;
inline constexpr int kLeftButtonDoubleClick = 515;
inline constexpr int kRightButtonUp = 517;
inline constexpr int kMiddleButtonUp = 520;
inline constexpr int kBalloonUserClick = 1029;

// The id under which the main window registers the program's icon (the eye changes it too).
inline constexpr unsigned kProgramIconId = 999;

// Balloon icon flags.
inline constexpr int kBalloonNone = 0;
inline constexpr int kBalloonInfo = 1;
inline constexpr int kBalloonWarning = 2;
inline constexpr int kBalloonError = 3;

// Longer texts are cut to these lengths, as the fixed fields of the tray record do.
inline constexpr int kTipMax = 127;
inline constexpr int kBalloonTitleMax = 63;
inline constexpr int kBalloonTextMax = 255;

struct Balloon {
    QString title;
    QString text;
    int iconFlags = kBalloonNone;
    int shown = 0; // balloons shown on this icon so far; 0 = none yet
};

// What the tray holds for one icon, as the calls left it (kept also without a tray host).
struct IconState {
    bool exists = false;
    QString iconName;
    QString tip;
    Balloon lastBalloon;
};

// An icon is known by its owner window and an id of the owner's choosing. Every call may come
// from any thread: the record changes at once, and the desktop's icon follows on the GUI thread.
// The results say whether the call had an effect; callers are free to ignore them.

// Adds the icon with a picture from the icon resources and a tip. False when the owner already
// has an icon with this id.
bool AddIcon(HWND owner, unsigned id, const QString& iconName, const QString& tip);
// Changes the picture. False (the picture stays) when there is no such icon or no such resource.
bool ModifyIcon(HWND owner, unsigned id, const QString& iconName);
bool ModifyTip(HWND owner, unsigned id, const QString& tip);
// Shows a balloon on the icon. False when there is no such icon.
bool ShowBalloon(HWND owner, unsigned id, int iconFlags, const QString& title, const QString& text);
bool DeleteIcon(HWND owner, unsigned id);

IconState State(HWND owner, unsigned id);

// The owner's handler gets the notification codes above, on the GUI thread. One per owner;
// an empty handler removes it.
using Handler = std::function<void(unsigned id, int code)>;
void SetHandler(HWND owner, Handler handler);

// GUI thread only. Whether the desktop has a tray host now.
bool TrayHostAvailable();
// GUI thread only. Where notifications of the program are placed from: the top-left corner of
// the program's tray icon when the desktop tells it, otherwise the bottom-right corner of the
// available area of the primary screen; (0, 0) without any screen.
QPoint PopupReferencePoint();
// GUI thread only. The desktop's icon behind an icon of ours, or null (no icon yet, no
// application with widgets). For tests and for placing menus.
QSystemTrayIcon* NativeIcon(HWND owner, unsigned id);

} // namespace platform::tray
