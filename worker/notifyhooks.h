#pragma once
#include <QString>
#include <QVariant>
#include <functional>

namespace worker {

class frmevent;

// Where a run's notifications go until the mail and the popup are wired in: each is called on
// the worker's thread with the arguments the run hands over. Unset hooks do nothing.
struct NotificationHooks {
    std::function<void(frmevent&, const QString& ID, const QString& msgtxt,
                       const QVariant& targeturl, const QVariant& pos, bool fstatus)>
        notify;
    std::function<void(frmevent&, const QString& ID, const QString& turl, bool& fstatus,
                       const QString& URL, const QString& keyword)>
        desktopnotify;
};

void SetNotificationHooks(NotificationHooks hooks);
NotificationHooks GetNotificationHooks();

} // namespace worker
