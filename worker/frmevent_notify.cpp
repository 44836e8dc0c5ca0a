// The run's notifications: e-mail (Notify) and the desktop popup (desktopnotify).
#include "frmevent.h"
#include "notifyhooks.h"

#include <QMutex>

namespace worker {

namespace {
QMutex g_mutex;
NotificationHooks g_hooks;
} // namespace

void SetNotificationHooks(NotificationHooks hooks) {
    QMutexLocker lock(&g_mutex);
    g_hooks = std::move(hooks);
}

NotificationHooks GetNotificationHooks() {
    QMutexLocker lock(&g_mutex);
    return g_hooks;
}

void frmevent::Notify(const QString& ID, const QString& msgtxt, const QVariant& targeturl,
                      const QVariant& pos, bool fstatus) {
    if (auto hook = GetNotificationHooks().notify)
        hook(*this, ID, msgtxt, targeturl, pos, fstatus);
}

void frmevent::desktopnotify(const QString& ID, const QString& turl, bool& fstatus,
                             const QString& URL, const QString& keyword) {
    if (auto hook = GetNotificationHooks().desktopnotify)
        hook(*this, ID, turl, fstatus, URL, keyword);
}

} // namespace worker
