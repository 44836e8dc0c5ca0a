/*
 * Ties a tray icon to the main window through hooks that the window's start-up and shutdown call.
 * The caption hook makes the tray object as a named child of the window, and the other tray hooks
 * find it again by that name, so they do nothing until it has run. Clicks come back from the
 * platform layer as codes and end in the window, the menu or the last balloon's address. That
 * address is shared state: each balloon sets or clears it, and a click uses it up.
 */
#include "trayicon.h"

#include "app/eye/moveeye.h"
#include "app/frmmain.h"
#include "app/startuphooks.h"
#include "platform/programfolder.h"
#include "platform/tray/tray.h"
#include "store/helpers.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QTimer>

namespace {

using platform::tray::kProgramIconId;

const QString kTitle = QString::fromLatin1(platform::kApplicationTitle);

// Blanks at both ends, then every carriage return and line feed anywhere.
QString CleanTarget(const QString& target) {
    // Only the plain space is trimmed, and before the line breaks go, so a space in front of a
    // trailing break stays: " a \r\n" becomes "a ".
    qsizetype begin = 0;
    qsizetype end = target.size();
    while (begin < end && target[begin] == u' ')
        ++begin;
    while (end > begin && target[end - 1] == u' ')
        --end;
    QString cleaned = target.mid(begin, end - begin);
    cleaned.remove(QChar(13));
    cleaned.remove(QChar(10));
    return cleaned;
}

void BringToFront(frmMain& w) {
    w.show();
    w.raise();
    w.activateWindow();
}

} // namespace

// Both this object and the menu are children of the window, which deletes them. The handle is
// copied because the destructor runs too late to ask the window for it.
MainTray::MainTray(frmMain& window) : QObject(&window), window_(window), hwnd_(window.hwnd()) {
    setObjectName(QStringLiteral("MainTray"));
    mnupopup1_ = new QMenu(&window);
    mnupopup1_->setObjectName(QStringLiteral("mnupopup1"));
    mnupopOpen_ = mnupopup1_->addAction(QStringLiteral("&Open"));
    mnupopup1_->addSeparator();
    mnupopabout_ = mnupopup1_->addAction(QStringLiteral("&About"));
    mnupopup1_->addSeparator();
    mnupopexit_ = mnupopup1_->addAction(QStringLiteral("&Exit"));
    connect(mnupopOpen_, &QAction::triggered, this, [this] { BringToFront(window_); });
    // The About box, modeless and in front.
    connect(mnupopabout_, &QAction::triggered, this, [this] { window_.mnuaboutClick(); });
    connect(mnupopexit_, &QAction::triggered, this, [this] { window_.endit(); });

    // The start-up's own steps of the tray.
    mnupopOpen_->setText(QStringLiteral("Open ") + kTitle);
    minimizeNoticeShown_ = false;
    window.installEventFilter(this);
}

// The handler set by AddTrayIcon holds this pointer, so it is emptied here; otherwise a later
// click would call into a deleted object.
MainTray::~MainTray() {
    // The window's own parts are gone by now (a child goes in ~QWidget): only the handle kept.
    platform::tray::SetHandler(hwnd_, {});
}

// The handler is in place before the icon appears, so an early click has somewhere to go. Codes
// for other icon ids are ignored.
void MainTray::AddTrayIcon() {
    platform::tray::SetHandler(hwnd_, [this](unsigned id, int code) {
        if (id == kProgramIconId)
            TrayCallback(code);
    });
    platform::tray::AddIcon(hwnd_, kProgramIconId, QStringLiteral("AAA"), kTitle);
}

void MainTray::RemoveTrayIcon() {
    platform::tray::DeleteIcon(hwnd_, kProgramIconId);
}

void MainTray::ShowTrayBalloon(int iconFlags, const QString& title, const QString& text) {
    platform::tray::ShowBalloon(hwnd_, kProgramIconId, iconFlags, title, text);
}

void MainTray::balloon(const QString& Aurl, const QString& desc) {
    balloonTarget_ = Aurl;
    ShowTrayBalloon(platform::tray::kBalloonInfo, desc, Aurl);
}

void MainTray::Minimizeshow() {
    if (minimizeNoticeShown_)
        return;
    minimizeNoticeShown_ = true;
    // This notice has no address. Without the clearing, a click on it would open the one left by
    // an earlier balloon.
    balloonTarget_.clear();
    ShowTrayBalloon(platform::tray::kBalloonInfo, kTitle,
                    kTitle +
                        QStringLiteral(" has been minimized and will continue to process events."));
}

void MainTray::BalloonClicked() {
    const QString target = CleanTarget(balloonTarget_);
    if (target.isEmpty())
        return;
    try {
        store::ShellOpen(target);
    } catch (...) {
        // An address the desktop cannot open is dropped all the same.
    }
    balloonTarget_.clear();
}

void MainTray::TrayCallback(int code) {
    switch (code) {
    case platform::tray::kLeftButtonUp:
    case platform::tray::kLeftButtonDoubleClick:
        // Clears just these two bits and keeps the others, so a maximised window also comes back
        // at its normal size.
        window_.setWindowState(window_.windowState() &
                               ~(Qt::WindowMinimized | Qt::WindowMaximized));
        BringToFront(window_);
        break;
    case platform::tray::kRightButtonUp:
        window_.activateWindow();
        mnupopup1_->popup(QCursor::pos());
        break;
    case platform::tray::kBalloonUserClick:
        BalloonClicked();
        break;
    default:
        break;
    }
}

// The hiding waits for the next turn of the event loop, when the state change has been dealt with,
// and tests again because the window may have been restored meanwhile. With the window as context,
// the call is dropped if the window goes first. The event itself still reaches the window.
bool MainTray::eventFilter(QObject* watched, QEvent* event) {
    // A minimised main window is hidden; the icon is the way back.
    if (watched == parent() && event->type() == QEvent::WindowStateChange && window_.isMinimized())
        QTimer::singleShot(0, &window_, [w = &window_] {
            if (w->isMinimized())
                w->hide();
        });
    return QObject::eventFilter(watched, event);
}

MainTray* TrayOf(const frmMain& window) {
    return window.findChild<MainTray*>(QStringLiteral("MainTray"), Qt::FindDirectChildrenOnly);
}

void InstallTrayHooks() {
    startup::StartupHooks& hooks = startup::Hooks();
    // The test keeps a second start-up step from making a second tray. The new object needs no
    // owner here, as its constructor gives it the window as parent.
    hooks.trayMenuCaption = [](frmMain& w) {
        if (!TrayOf(w))
            new MainTray(w);
    };
    hooks.trayIcon = [](frmMain& w) {
        if (MainTray* tray = TrayOf(w))
            tray->AddTrayIcon();
    };
    hooks.moveEye = [](frmMain& w) { eye::MoveEye(&w, w.hwnd(), w.connectionString()); };
    hooks.minimizeShow = [](frmMain& w) {
        if (MainTray* tray = TrayOf(w))
            tray->Minimizeshow();
    };
    hooks.removeTrayIcon = [](frmMain& w) {
        if (MainTray* tray = TrayOf(w))
            tray->RemoveTrayIcon();
    };
}
