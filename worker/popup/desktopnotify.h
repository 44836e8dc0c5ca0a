#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace worker::popup {

class frmBalloon;

// The worker's side of the desktop notification: fills and shows its popup, reports the status
// text to the main window and hides the popup again with its balloon timer. It lives on the
// worker's thread; the popup itself is a window of the GUI thread, handed every change by a
// queued call, so the worker never waits for the GUI. While the popup is open it holds a window
// of the worker's thread, which keeps that thread alive, also after the worker has closed.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The worker's panel text and UpdatePanel1 (the main window shows the first 70 chars).
        std::function<void(const QString& text)> updatePanel;
        // The worker's log line (WTL).
        std::function<void(const QString& line)> log;
    };

    explicit DesktopNotifier(Hooks hooks, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Fills and shows the popup: the keyword found (fstatus) or not, at turl or else URL.
    // Failures are logged as "Error in Desktop Notification." with number and description;
    // the popup is not shown then, and the caller goes on.
    void desktopnotify(const QString& ID, const QString& turl, bool fstatus, const QString& URL,
                       const QString& keyword);

    // 5000 ms, started by the first notification; every tick hides the popup.
    QTimer* balloontimer() const { return balloontimer_; }
    // The popup of this worker while it is open (it closes itself), else 0.
    int popupId() const;

private:
    Hooks hooks_;
    QTimer* balloontimer_ = nullptr;
    int popupId_ = 0;
};

// GUI thread only: the open popup with this id, or null; and how many are open.
frmBalloon* FindPopup(int id);
int OpenPopupCount();

} // namespace worker::popup
