#include "profiles.h"

#include "platform/pagebudget.h"
#include "platform/procfs.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <utility>

namespace platform::browser {
namespace {

Profiles* g_profiles = nullptr;

// Once a profile has gone the engine frees its storage within a few hundred milliseconds.
constexpr int kFreedMs = 500;
// And the memory is back in the system's hands.
constexpr qint64 kSettleMs = 1000;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This process's anonymous memory: its heaps, where the engine keeps the storage. The shared
// libraries are left out: this process's share of them changes as the engine's processes come
// and go.
qint64 OwnAnonymous() {
    bool ok = false;
    const qint64 kb = SystemFileField(ReadSystemFile(QStringLiteral("/proc/self/smaps_rollup")),
                                      "Anonymous")
                          .toLongLong(&ok);
    return ok ? kb * 1024 : 0;
}

// The growth past the lowest seen, less what the program's pages hold.
qint64 OwnGrowth() {
    static qint64 lowest = 0;
    const qint64 now = OwnAnonymous();
    if (now <= 0)
        return 0;
    if (lowest == 0 || now < lowest)
        lowest = now;
    return now - lowest - PageBudget::Held();
}

} // namespace

Profiles::Profiles(SetUp setUp, QObject* parent) : QObject(parent), setUp_(std::move(setUp)) {
    g_profiles = this;
    current();
}

Profiles::~Profiles() {
    const auto profiles = pages_.keys();
    for (QWebEngineProfile* p : profiles)
        delete p;
    if (g_profiles == this)
        g_profiles = nullptr;
}

Profiles* Profiles::Shared() {
    return g_profiles;
}

QWebEngineProfile* Profiles::current() {
    if (!current_) {
        current_ = new QWebEngineProfile(); // no storage name: nothing is kept on disk
        setUp_(current_);
        pages_.insert(current_, 0);
    }
    return current_;
}

void Profiles::adopt(QWebEnginePage* page) {
    QWebEngineProfile* profile = page->profile();
    if (!pages_.contains(profile))
        return;
    ++pages_[profile];
    connect(page, &QObject::destroyed, this, [this, profile] { pageGone(profile); });
}

void Profiles::retire(QWebEngineProfile* profile) {
    if (profile == current_)
        current_ = nullptr;
    dropWhenUnused(profile);
}

int Profiles::pages() const {
    int n = 0;
    for (int count : pages_)
        n += count;
    return n;
}

void Profiles::pageGone(QWebEngineProfile* profile) {
    if (!pages_.contains(profile))
        return;
    --pages_[profile];
    if (profile != current_) {
        dropWhenUnused(profile);
        return;
    }
    // The last page of all: storage below the bound would otherwise stay as long as the
    // program runs.
    if (pages() == 0 && OwnGrowth() > kIdleMargin)
        retire(profile);
}

void Profiles::dropWhenUnused(QWebEngineProfile* profile) {
    if (pages_.value(profile, -1) != 0)
        return;
    // Not inside the page's own deletion: the engine finishes with the page first.
    QMetaObject::invokeMethod(
        this,
        [this, profile] {
            if (profile == current_ || pages_.value(profile, -1) != 0)
                return;
            pages_.remove(profile);
            delete profile;
            lastGone_ = NowMs();
            // The storage was made in pieces of a few megabytes, which the C library keeps in
            // its heaps once freed, for the process's later use, unless it is asked to give
            // them back.
            QTimer::singleShot(kFreedMs, this, [] { malloc_trim(0); });
        },
        Qt::QueuedConnection);
}

bool Profiles::settled() const {
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        if (it.key() != current_ && it.value() == 0)
            return false;
    return NowMs() - lastGone_ >= kSettleMs;
}

qint64 Profiles::watchStorage() {
    const qint64 stored = std::max<qint64>(0, OwnGrowth() - kOwnMargin);
    // While an older profile still has pages the storage may be there, and goes with them.
    if (stored > 0 && current_ && pages_.size() == 1 && settled())
        retire(current_);
    return stored;
}

} // namespace platform::browser
