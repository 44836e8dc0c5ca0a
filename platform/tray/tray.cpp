/*
 * Keeps a record of each tray icon, keyed by owner and id, and makes the desktop's icons follow
 * it. The calls that change an icon alter the record under the mutex, answer from it at once, and
 * then have Sync run on the GUI thread, which creates, updates or deletes the native icon. Clicks
 * travel the other way: the native icon's signals become codes that Deliver passes to the owner's
 * handler. Without a widgets application the records still work and no native icon is made.
 */
#include "tray.h"

#include "platform/gui/icons.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

#include <map>
#include <utility>

namespace platform::tray {
namespace {

using Key = std::pair<HWND, unsigned>;

struct Entry {
    IconState state;
};

// Guards the records and the handlers below. It is not recursive, so no handler or Sync is called
// while it is held.
QMutex g_mutex;
std::map<Key, Entry> g_icons;
std::map<HWND, Handler> g_handlers;

// Touched only on the GUI thread.
std::map<Key, QPointer<QSystemTrayIcon>> g_natives;

bool HasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs fn on the GUI thread: at once when called there, else queued behind earlier changes.
// Without an application (or one without widgets) there is no desktop icon to change.
void OnGui(std::function<void()> fn) {
    if (!HasWidgets())
        return;
    // A direct call can overtake queued ones. That does no harm, since Sync reads the record as it
    // is when it runs: a tip change queued before a delete on the GUI thread later finds no record
    // and does nothing.
    if (OnGuiThread())
        fn();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                  Qt::QueuedConnection);
}

int CodeOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return kLeftButtonUp;
    case QSystemTrayIcon::DoubleClick:
        return kLeftButtonDoubleClick;
    case QSystemTrayIcon::Context:
        return kRightButtonUp;
    case QSystemTrayIcon::MiddleClick:
        return kMiddleButtonUp;
    // 0 stands for a reason with no code, and Deliver drops it.
    default:
        return 0;
    }
}

void Deliver(HWND owner, unsigned id, int code) {
    // The handler is copied and called after the lock is released, so it may itself change icons
    // or replace the handler.
    Handler handler;
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_handlers.find(owner);
        if (it != g_handlers.end())
            handler = it->second;
    }
    if (handler && code != 0)
        handler(id, code);
}

QSystemTrayIcon* MakeNative(const Key& key) {
    // The application is the parent and deletes icons still left when it goes; the QPointer in
    // g_natives then turns null.
    auto* icon = new QSystemTrayIcon(QCoreApplication::instance());
    QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                     [key](QSystemTrayIcon::ActivationReason reason) {
                         Deliver(key.first, key.second, CodeOf(reason));
                     });
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon,
                     [key] { Deliver(key.first, key.second, kBalloonUserClick); });
    return icon;
}

// Brings the desktop's icon in line with the record, whatever order the changes came in.
void Sync(const Key& key) {
    // Without a record this stays at its defaults, which count as an icon that does not exist.
    IconState state;
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_icons.find(key);
        if (it != g_icons.end())
            state = it->second.state;
    }
    auto native = g_natives.find(key);
    if (!state.exists) {
        if (native != g_natives.end()) {
            if (native->second) {
                native->second->hide();
                delete native->second.data();
            }
            g_natives.erase(native);
        }
        return;
    }
    // Null both for an icon never made and for one deleted elsewhere; either way a new one is
    // made.
    QSystemTrayIcon* icon = native != g_natives.end() ? native->second.data() : nullptr;
    if (!icon) {
        icon = MakeNative(key);
        g_natives[key] = icon;
    }
    const QIcon picture = LoadIconResource(state.iconName);
    // A null picture leaves the native icon's present one in place.
    if (!picture.isNull())
        icon->setIcon(picture);
    icon->setToolTip(state.tip);
    // Without a tray host this only remembers that the icon wants to be shown.
    if (!icon->isVisible())
        icon->show();
}

QSystemTrayIcon::MessageIcon MessageIconOf(int flags) {
    // Only the low four bits choose the picture; higher flag bits are ignored.
    switch (flags & 0x0F) {
    case kBalloonInfo:
        return QSystemTrayIcon::Information;
    case kBalloonWarning:
        return QSystemTrayIcon::Warning;
    case kBalloonError:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

// Any thread: only looks the file up, builds no pixmap (pixmaps belong to the GUI thread).
bool IsIconResource(const QString& name) {
    return !name.isEmpty() && QFile::exists(QStringLiteral(":/icons/%1.png").arg(name));
}

} // namespace

bool AddIcon(HWND owner, unsigned id, const QString& iconName, const QString& tip) {
    const Key key{owner, id};
    {
        QMutexLocker lock(&g_mutex);
        // Creates the record when there is none. An id already in use is refused and its icon
        // keeps its picture and tip.
        Entry& entry = g_icons[key];
        if (entry.state.exists)
            return false;
        entry.state = IconState{};
        entry.state.exists = true;
        // A picture that cannot be loaded leaves the icon blank, as the desktop would.
        entry.state.iconName = IsIconResource(iconName) ? iconName : QString();
        entry.state.tip = tip.left(kTipMax);
    }
    OnGui([key] { Sync(key); });
    return true;
}

bool ModifyIcon(HWND owner, unsigned id, const QString& iconName) {
    // Unlike AddIcon, an unknown name is refused here, and the old picture stays.
    if (!IsIconResource(iconName))
        return false;
    const Key key{owner, id};
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_icons.find(key);
        if (it == g_icons.end() || !it->second.state.exists)
            return false;
        it->second.state.iconName = iconName;
    }
    OnGui([key] { Sync(key); });
    return true;
}

bool ModifyTip(HWND owner, unsigned id, const QString& tip) {
    const Key key{owner, id};
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_icons.find(key);
        if (it == g_icons.end() || !it->second.state.exists)
            return false;
        it->second.state.tip = tip.left(kTipMax);
    }
    OnGui([key] { Sync(key); });
    return true;
}

bool ShowBalloon(HWND owner, unsigned id, int iconFlags, const QString& title,
                 const QString& text) {
    const Key key{owner, id};
    Balloon balloon;
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_icons.find(key);
        if (it == g_icons.end() || !it->second.state.exists)
            return false;
        Balloon& last = it->second.state.lastBalloon;
        last.title = title.left(kBalloonTitleMax);
        last.text = text.left(kBalloonTextMax);
        last.iconFlags = iconFlags;
        // Counts each accepted balloon, even if no desktop ever shows it.
        ++last.shown;
        // The copy travels with the queued call, so two balloons in quick succession each show
        // their own text rather than the later one twice.
        balloon = last;
    }
    OnGui([key, balloon] {
        // Makes the native icon first if it is missing. If the record was deleted while this call
        // was queued, Sync removes the icon and the balloon is dropped.
        Sync(key);
        auto native = g_natives.find(key);
        if (native != g_natives.end() && native->second)
            native->second->showMessage(balloon.title, balloon.text,
                                        MessageIconOf(balloon.iconFlags), 10000);
    });
    return true;
}

bool DeleteIcon(HWND owner, unsigned id) {
    const Key key{owner, id};
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_icons.find(key);
        if (it == g_icons.end())
            return false;
        // The last balloon and its count go with the record, so adding the same id again starts
        // afresh. The owner's handler stays.
        g_icons.erase(it);
    }
    OnGui([key] { Sync(key); });
    return true;
}

IconState State(HWND owner, unsigned id) {
    QMutexLocker lock(&g_mutex);
    auto it = g_icons.find(Key{owner, id});
    // A copy, so the caller can read it without the lock while other threads change the record.
    return it == g_icons.end() ? IconState{} : it->second.state;
}

void SetHandler(HWND owner, Handler handler) {
    QMutexLocker lock(&g_mutex);
    // An empty handler unregisters the owner; its icons stay, but their clicks go nowhere.
    if (handler)
        g_handlers[owner] = std::move(handler);
    else
        g_handlers.erase(owner);
}

bool TrayHostAvailable() {
    return HasWidgets() && QSystemTrayIcon::isSystemTrayAvailable();
}

QPoint PopupReferencePoint() {
    // Reads g_natives without a lock, so this belongs on the GUI thread. The first visible icon in
    // key order with a usable rectangle wins, whichever icon was clicked.
    for (const auto& [key, native] : g_natives) {
        if (!native || !native->isVisible())
            continue;
        const QRect rect = native->geometry();
        if (rect.isValid() && !rect.isEmpty())
            return rect.topLeft();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Used when no icon tells its place. An area at 0,0 of 1920 by 1040 gives 1920,1040, where
    // QRect::bottomRight() would give 1919,1039.
    const QRect area = screen->availableGeometry();
    // The corner itself: one past the last pixel of the area.
    return {area.x() + area.width(), area.y() + area.height()};
}

QSystemTrayIcon* NativeIcon(HWND owner, unsigned id) {
    // GUI thread only. The icon is still owned here, and the Sync after DeleteIcon deletes it, so
    // the pointer must not be kept.
    auto it = g_natives.find(Key{owner, id});
    return it == g_natives.end() ? nullptr : it->second.data();
}

} // namespace platform::tray
