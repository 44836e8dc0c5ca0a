#pragma once
#include "platform/window.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class frmMain;

// The main window's notification icon: the icon itself, its balloons, its tray menu and what
// its clicks do. One per main window, made at the window's start-up (which clears the
// once-per-run notice) and living as long as the window.
class MainTray : public QObject {
    Q_OBJECT
public:
    explicit MainTray(frmMain& window);
    ~MainTray() override;

    void AddTrayIcon();
    void RemoveTrayIcon();
    void ShowTrayBalloon(int iconFlags, const QString& title, const QString& text);

    // Shows a balloon titled desc with the address Aurl, which a click on it opens.
    void balloon(const QString& Aurl, const QString& desc);
    // The once-per-run notice that the program goes on in the tray.
    void Minimizeshow();
    // Opens the address of the last balloon, once.
    void BalloonClicked();
    // A notification code of the icon (the mouse messages and the balloon click).
    void TrayCallback(int code);

    QMenu* mnupopup1() const { return mnupopup1_; }
    QAction* mnupopOpen() const { return mnupopOpen_; }
    QAction* mnupopabout() const { return mnupopabout_; }
    QAction* mnupopexit() const { return mnupopexit_; }
    QString balloonTarget() const { return balloonTarget_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmMain& window_;
    const platform::HWND hwnd_; // still known when the window's bases are gone
    QMenu* mnupopup1_ = nullptr;
    QAction* mnupopOpen_ = nullptr;
    QAction* mnupopabout_ = nullptr;
    QAction* mnupopexit_ = nullptr;
    QString balloonTarget_;
    bool minimizeNoticeShown_ = false;
};

// The tray of a main window (null before its start-up made one).
MainTray* TrayOf(const frmMain& window);

// Wires the tray and the eye into the main window's start-up and shutdown: the tray menu's
// caption, the icon, the eye's thread, the close box's notice and the icon's removal.
void InstallTrayHooks();
