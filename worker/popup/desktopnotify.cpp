/*
 * Lets a worker's thread fill, show and hide a popup that lives on the GUI thread. The first
 * notification reserves an id and queues the window's creation, and later changes are queued by
 * that id; they run in the order posted, so the window exists before its texts arrive. The set of
 * loaded ids is shared under a mutex, while the map from id to window belongs to the GUI thread.
 * When the window is destroyed both entries go, and the next notification loads a new popup.
 */
#include "desktopnotify.h"

#include "store/settings.h"
#include "platform/clock.h"
#include "platform/sound/sound.h"
#include "platform/window.h"
#include "worker/popup/frmballoon.h"
#include "worker/popup/popuplogic.h"

#include <QApplication>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <set>

namespace worker::popup {
namespace {

// Popups that are loaded (from the moment a worker asks for one until it has closed).
QMutex g_mutex;
std::set<int> g_loaded;
// Counted up before use, so ids start at 1 and 0 can mean "no popup". It is atomic because
// notifiers on different threads draw from it.
std::atomic<int> g_nextId{0};
// GUI thread only.
std::map<int, QPointer<frmBalloon>> g_popups;

bool IsLoaded(int id) {
    QMutexLocker lock(&g_mutex);
    return g_loaded.count(id) > 0;
}

// Without a QApplication the call is dropped. On the GUI thread it runs at once, elsewhere it is
// queued and the caller goes on.
void OnGui(std::function<void()> fn) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The id is looked up when the call runs, not when it is queued, so a change meant for a popup
// that has closed meanwhile is dropped.
void OnPopup(int id, std::function<void(frmBalloon&)> fn) {
    OnGui([id, fn = std::move(fn)] {
        auto it = g_popups.find(id);
        if (it != g_popups.end() && it->second)
            fn(*it->second);
    });
}

// A window of the worker's thread for as long as the popup is open.
class KeepAlive : public QObject, public platform::Window {
public:
    using QObject::QObject;
};

QString LoadTimeText() {
    return QLocale::system().toString(platform::Now(), QLocale::ShortFormat);
}

} // namespace

DesktopNotifier::DesktopNotifier(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), balloontimer_(new QTimer(this)) {
    // A tick only hides the popup. It stays loaded until it closes, and a notification before then
    // fills and shows the same window again.
    balloontimer_->setInterval(5000);
    connect(balloontimer_, &QTimer::timeout, this,
            [this] { OnPopup(popupId_, [](frmBalloon& popup) { popup.hide(); }); });
}

DesktopNotifier::~DesktopNotifier() = default;

int DesktopNotifier::popupId() const {
    // popupId_ keeps its old number after the popup has closed, since nothing reports back to this
    // object; the shared set decides.
    return IsLoaded(popupId_) ? popupId_ : 0;
}

void DesktopNotifier::desktopnotify(const QString& /*ID*/, const QString& turl, bool fstatus,
                                    const QString& URL, const QString& keyword) {
    try {
        const NotificationTexts texts = MakeNotificationTexts(turl, fstatus, URL, keyword);

        // The first access loads the popup.
        if (!IsLoaded(popupId_)) {
            const QString displayTime =
                store::GetSetting(store::setting::DisplayTime);
            // Converted before an id is reserved, so a bad display time throws without leaving an
            // id marked as loaded.
            const int intervalMs = DisplayTimeMs(displayTime);
            const int id = ++g_nextId;
            {
                // Marked before the window exists, so another notification arriving while the
                // creation is still queued reuses this id.
                QMutexLocker lock(&g_mutex);
                g_loaded.insert(id);
            }
            popupId_ = id;
            // Created here so that it belongs to the worker's thread. The load time and the owner
            // below are likewise taken here, as inside the queued call the current thread would be
            // the GUI's.
            QPointer<KeepAlive> keepAlive = new KeepAlive;
            OnGui([id, displayTime, intervalMs, loadedAt = LoadTimeText(), keepAlive,
                   owner = QThread::currentThread()] {
                auto* popup = new frmBalloon(displayTime, intervalMs, loadedAt);
                // The popup is the worker's window, though it lives on the GUI thread.
                platform::SetWindowOwner(popup, owner);
                g_popups[id] = popup;
                // Connected without a receiver object, so it runs directly on the thread that
                // destroys the popup, the GUI thread, where g_popups may be changed.
                QObject::connect(popup, &QObject::destroyed, [id, keepAlive] {
                    g_popups.erase(id);
                    {
                        QMutexLocker lock(&g_mutex);
                        g_loaded.erase(id);
                    }
                    // Released on its own thread; that thread may end then.
                    if (keepAlive)
                        keepAlive->deleteLater();
                });
            });
        }
        OnPopup(popupId_, [texts](frmBalloon& popup) { popup.setTexts(texts.lbl1, texts.lbl2); });

        if (hooks_.updatePanel)
            hooks_.updatePanel(texts.panel);

        // DisplayNotification.
        const bool playSound = store::ToBoolean(
            store::GetSetting(store::setting::PlayDNSound));
        // Both sound settings are read before the show is queued, so an exception from either read
        // skips the show.
        const QString sound = store::GetSetting(store::setting::DNSoundOfPopup);
        OnPopup(popupId_, [](frmBalloon& popup) { popup.DisplayNotification(); });
        if (playSound)
            platform::PlaySoundFile(sound); // a missing file plays nothing

        // Starting a running timer restarts it, so each notification gets the full interval before
        // the hide.
        balloontimer_->start();
    } catch (const PopupError& e) {
        // Must stand before the std::exception handler, which would also catch a PopupError and
        // lose its number.
        if (hooks_.log)
            hooks_.log(QStringLiteral("Error in Desktop Notification.") +
                       QString::number(e.number) + QStringLiteral(" ") +
                       QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        // Other exceptions carry no number, so it is derived from the text: 13 for "Type
        // mismatch", 5 for the rest.
        const int number = description == QLatin1String("Type mismatch") ? 13 : 5;
        if (hooks_.log)
            hooks_.log(QStringLiteral("Error in Desktop Notification.") + QString::number(number) +
                       QStringLiteral(" ") + description);
    }
}

// Null both for an unknown id and for an entry whose window is already gone.
frmBalloon* FindPopup(int id) {
    auto it = g_popups.find(id);
    return it == g_popups.end() ? nullptr : it->second.data();
}

int OpenPopupCount() {
    int n = 0;
    for (const auto& [id, popup] : g_popups)
        n += popup != nullptr;
    return n;
}

} // namespace worker::popup
