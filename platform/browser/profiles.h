#pragma once
#include <QHash>
#include <QObject>
#include <QtGlobal>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

namespace platform::browser {

// The engine's off-the-record profiles, and what pages store through them.
//
// The engine keeps what pages store (Blobs, IndexedDB, CacheStorage) in memory in this
// process, where its storage runs, not in the pages' own processes; IndexedDB and CacheStorage
// it keeps until their profile goes, for any later page of the same origin, up to a share of
// the machine's memory. So once this process shows such storage, the profile is retired: new
// pages get a fresh one, and the old one goes, and its storage with it, once its last page has
// gone. The storage also counts in the bound of the engine's memory (RenderWatch).
//
// Pages go before their profile, as the engine requires. Profiles do not share page processes:
// a fresh profile starts processes of its own. Everything here runs on the engine's (GUI)
// thread.
class Profiles : public QObject {
public:
    using SetUp = std::function<void(QWebEngineProfile*)>;

    // What this process may grow by, beyond the page budget held, before the growth counts as
    // pages' storage: the engine's own caches and the program's threads and buffers take some
    // hundred megabytes under load. Once no page is left, a smaller growth is enough to let the
    // idle profile go.
    static constexpr qint64 kOwnMargin = 256LL * 1024 * 1024;
    static constexpr qint64 kIdleMargin = 64LL * 1024 * 1024;

    // Makes the first profile, which starts the engine. setUp is applied to each new profile.
    Profiles(SetUp setUp, QObject* parent);
    // Every profile goes; their pages must have gone before.
    ~Profiles() override;

    // The profile for a new page: a fresh one once the last was retired.
    QWebEngineProfile* current();
    // A page just made with current(): its profile stays while the page lives.
    void adopt(QWebEnginePage* page);
    // New pages get a fresh profile; this one goes once its last page has gone.
    void retire(QWebEngineProfile* profile);

    // The profiles of the running engine, or null.
    static Profiles* Shared();

    // What pages have stored through the engine, as this process shows it: its growth past the
    // lowest it was seen at, less the page budget held and kOwnMargin; 0 when none. Once it is
    // more than nothing the current profile is retired (one retired profile at a time).
    qint64 watchStorage();
    // False while a profile that went may still be giving its memory back.
    bool settled() const;

private:
    void pageGone(QWebEngineProfile* profile);
    void dropWhenUnused(QWebEngineProfile* profile);
    int pages() const;

    SetUp setUp_;
    QWebEngineProfile* current_ = nullptr;
    QHash<QWebEngineProfile*, int> pages_; // every profile alive, with its pages
    qint64 lastGone_ = 0;                  // when a profile last went, ms of the monotonic clock
};

} // namespace platform::browser
