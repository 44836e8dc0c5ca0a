#include "engine.h"
#include "enginestart.h"
#include "profiles.h"
#include "renderwatch.h"
#include "webbrowser.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>
#include <unistd.h>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build of a process that hosts the engine: the engine's own code deletes some
// objects with the size of another type (it happens with a bare page, without our code), and
// AddressSanitizer cannot suppress that report by library. Only this check is off, and only in
// processes that link the engine; its leaks are listed in tests/sanitizer.supp.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace platform::browser {
namespace {

QAtomicInt g_livePages;
constexpr int kRendererProcessLimit = 4;

// Each profile the engine's pages get (Profiles): no disk cache, no cookies kept.
void SetUpProfile(QWebEngineProfile* profile) {
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* s = profile->settings();
    // A page that cannot be reached must read as empty, not as the engine's error page.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
}

// Owns the profiles and every page; goes with the application object. Pages are deleted before
// the profiles, as the engine requires.
class Engine : public QObject {
public:
    explicit Engine(QObject* parent) : QObject(parent) {
        profiles_ = new Profiles(&SetUpProfile, this);
    }
    ~Engine() override {
        const auto hosts = findChildren<PageHost*>(Qt::FindDirectChildrenOnly);
        for (PageHost* h : hosts)
            delete h;
        delete profiles_;
    }
    QWebEngineProfile* profile() const { return profiles_->current(); }
    Profiles* profiles() const { return profiles_; }

private:
    Profiles* profiles_ = nullptr;
};

Engine* g_engine = nullptr;

// What a page writes to its console is the page's own business: written to our standard error,
// which a desktop session keeps in a file, a page could fill that file without end.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

Engine* SharedEngine() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    Q_ASSERT(QThread::currentThread() == app->thread());
    if (!g_engine) {
        // Without room for its threads the engine would end the process as it starts.
        if (!RoomToStartEngine())
            return nullptr;
        PrepareEngineEnvironment(); // read by the engine when it starts, that is now
        g_engine = new Engine(app);
        QObject::connect(g_engine, &QObject::destroyed, [] { g_engine = nullptr; });
        // The engine shuts itself down in a post routine of the application, before the
        // application deletes its children; a page still alive then outlives its profile.
        // Post routines run last added first, and the engine added its own when the profile
        // above started it, so this one takes the pages and the profile down before.
        qAddPostRoutine([] { delete g_engine; });
    }
    return g_engine;
}

// Kind, title, text and ready state of the document, read in the page, with the length of
// title and text together: [type, title, text, readyState, read, length]. Title and text
// longer than the limit (0: none) stay in the page, and only the mark that they were too long
// comes back (read 1): a page can make text faster than the program could hold it. So do
// title and text longer than the room the program took for them (read 2).
const char* kReadDocument = R"JS(
(function (limit, room) {
  var d = document;
  var type = d.contentType === 'text/html' ? 'HTMLDocument'
           : (d.contentType && d.contentType.indexOf('xml') >= 0 ? 'XMLDocument' : 'Document');
  var title = d.title || '';
  var text = d.body ? d.body.innerText : '';
  var length = title.length + text.length;
  var state = d.readyState || '';
  if (limit > 0 && length > limit)
    return [type, '', '', state, 1, length];
  if (length > room)
    return [type, '', '', state, 2, length];
  return [type, title, text, state, 0, length];
})(%1, %2)
)JS";

enum Read { kTextRead = 0, kTextTooLarge = 1, kTextWithoutRoom = 2 };

// Room taken for a first read, in characters: enough for most pages' texts at once.
constexpr qint64 kFirstReadRoom = 256 * 1024;
// Reads of one document whose text keeps outgrowing the room taken for it.
constexpr int kReadAttempts = 3;

// The page budget's share of a page: two bytes a character of its title and text, and the
// room of its reads under way. With the state's mutex held; false when it finds no room.
bool Account(PageState& s) {
    return s.hold.Resize(2 * (s.title.capacity() + s.body.capacity()) + s.readRoom);
}

// A navigation that ends without a document: complete, failed, no text. With the state's mutex
// held.
void MarkFailed(PageState& s, const QString& typeName) {
    s.busy = false;
    s.readyState = READYSTATE_COMPLETE;
    s.complete = true;
    s.failed = true;
    s.typeName = typeName;
    s.title.clear();
    s.body.clear();
    s.tooLarge = false;
    s.overBudget = false;
    Account(s);
}

} // namespace

QString EngineVersion() {
    return QString::fromLatin1(qWebEngineChromiumVersion());
}

void PrepareEngineEnvironment() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Our pages have no view, so the engine takes them for background tabs and slows their
    // timers to once a second; a watched page should run its scripts as in a window.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag :
         {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"}) {
        if (!flags.contains(flag))
            flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
    }
    // Left alone, the engine starts a renderer process per page: with a few hundred searches
    // due at once that is hundreds of processes, and most pages then miss their time-out.
    // A handful of renderers shared by all pages loads them many times faster.
    if (!flags.contains("--renderer-process-limit"))
        flags += (flags.isEmpty() ? "" : " ") + QByteArray("--renderer-process-limit=") +
                 QByteArray::number(kRendererProcessLimit);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QWebEngineProfile* SharedProfile() {
    Engine* e = SharedEngine();
    return e ? e->profile() : nullptr;
}

bool EngineStarted() {
    return g_engine != nullptr;
}

int LivePages() {
    return g_livePages.loadRelaxed();
}

PageHost::PageHost(std::shared_ptr<PageState> state) : state_(std::move(state)) {}

PageHost::~PageHost() {
    dropPage();
}

void PageHost::dropPage() {
    RenderWatch::Unwatch(this);
    ending_ = false;
    // Replies of reads under way, given as the page goes, see no page and are dropped.
    if (QWebEnginePage* page = std::exchange(page_, nullptr)) {
        delete page;
        g_livePages.fetchAndSubRelaxed(1);
    }
}

qint64 PageHost::renderProcessId() const {
    return page_ ? page_->renderProcessPid() : 0;
}

void PageHost::endOverEngineBound() {
    endPage(true);
}

bool PageHost::textGiven() const {
    QMutexLocker lock(&state_->mutex);
    return state_->complete;
}

void PageHost::leaveProcess(int delayMs, bool counted) {
    if (!page_)
        return;
    if (counted)
        ++moves_;
    // A page whose text its run already holds has nothing more to give; any other goes on in a
    // new page, whether its load was under way or over with its text not yet read.
    const bool given = !loading_ && textGiven();
    dropPage();
    if (given)
        return;
    if (!loading_) {
        // Its download had completed; the new page's load is a download of its own.
        loading_ = true;
        {
            QMutexLocker lock(&state_->mutex);
            state_->busy = true;
            state_->readyState = READYSTATE_LOADING;
        }
        emit downloadBegin();
    }
    progress_ = 0;
    QTimer::singleShot(
        delayMs, this,
        [this] {
            if (page_ || !loading_)
                return;
            ensurePage();
            if (page_)
                page_->load(QUrl::fromUserInput(requested_));
            else
                endPage(false); // the engine is gone: nothing can load it again
        });
}

void PageHost::onRenderProcessTerminated(int) {
    // The engine's process that served this page is gone, and the document with it, whichever
    // page made it grow. The page goes once its signal has returned; until then it is ignored.
    if (!page_ || ending_)
        return;
    ending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { endPage(false); }, Qt::QueuedConnection);
}

void PageHost::endPage(bool overBound) {
    const bool wasLoading = loading_;
    loading_ = false;
    {
        QMutexLocker lock(&state_->mutex);
        MarkFailed(*state_, kHtmlDocument);
        state_->overEngineBound = overBound;
        state_->processGone = !overBound;
    }
    // Deleting the page is what makes the engine give its document's memory back.
    dropPage();
    if (wasLoading)
        emit downloadComplete();
}

void PageHost::ensurePage() {
    if (page_)
        return;
    Engine* e = SharedEngine();
    if (!e)
        return;
    setParent(e);
    page_ = new QuietPage(e->profile());
    e->profiles()->adopt(page_); // its profile stays while the page lives
    g_livePages.fetchAndAddRelaxed(1);
    NotePageMade(page_); // its renderer is yet to start
    page_->setAudioMuted(true);
    // A page without a view counts as hidden, and hidden pages get their timers throttled;
    // scripts of a watched page should run as in a window.
    page_->setVisible(true);
    connect(page_, &QWebEnginePage::loadStarted, this, &PageHost::onLoadStarted);
    connect(page_, &QWebEnginePage::loadProgress, this, &PageHost::onLoadProgress);
    connect(page_, &QWebEnginePage::loadFinished, this, &PageHost::onLoadFinished);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                onRenderProcessTerminated(int(status));
            });
    RenderWatch::Watch(this);
}

qint64 PageHost::takeRoom(qint64 characters) {
    QMutexLocker lock(&state_->mutex);
    if (state_->textLimit > 0)
        characters = std::min(characters, state_->textLimit);
    state_->readRoom += 2 * characters;
    if (Account(*state_))
        return characters;
    state_->readRoom -= 2 * characters;
    return 0;
}

void PageHost::read(bool endOfLoad) {
    readWithRoom(endOfLoad, takeRoom(kFirstReadRoom), 0);
}

void PageHost::readWithRoom(bool endOfLoad, qint64 room, int attempt) {
    qint64 limit;
    {
        QMutexLocker lock(&state_->mutex);
        limit = std::max<qint64>(state_->textLimit, 0);
    }
    const int load = loads_;
    page_->runJavaScript(QString::fromLatin1(kReadDocument).arg(limit).arg(room),
                         [this, endOfLoad, load, room, attempt](const QVariant& v) {
                             if (!page_ || ending_) {
                                 // The page was ended: its read has nothing to give.
                                 {
                                     QMutexLocker lock(&state_->mutex);
                                     state_->readRoom -= 2 * room;
                                     Account(*state_);
                                     ++state_->refreshes;
                                 }
                                 emit documentRead();
                                 return;
                             }
                             if (endOfLoad && (load != loads_ || loading_)) {
                                 // A later load reads its own document; this room goes back.
                                 QMutexLocker lock(&state_->mutex);
                                 state_->readRoom -= 2 * room;
                                 Account(*state_);
                                 return;
                             }
                             onRead(v, endOfLoad, room, attempt);
                         });
}

void PageHost::onRead(const QVariant& result, bool endOfLoad, qint64 room, int attempt) {
    const QVariantList parts = result.toList();
    if (parts.size() != 6 || parts[4].toInt() != kTextWithoutRoom || attempt + 1 >= kReadAttempts) {
        applyDocument(parts, endOfLoad, room);
        return;
    }
    {
        // The text held now goes first, since the next read replaces it.
        QMutexLocker lock(&state_->mutex);
        state_->title.clear();
        state_->body.clear();
        state_->readRoom -= 2 * room;
        Account(*state_);
    }
    // A little more than measured, for a text that still grows.
    const qint64 length = parts[5].toLongLong();
    qint64 more = takeRoom(length + length / 8);
    if (more == 0)
        more = takeRoom(length);
    if (more == 0)
        applyDocument(parts, endOfLoad, 0);
    else
        readWithRoom(endOfLoad, more, attempt + 1);
}

void PageHost::navigate(int navigation, const QString& url) {
    ensurePage();
    requested_ = url;
    moves_ = 0;
    {
        QMutexLocker lock(&state_->mutex);
        state_->navigation = navigation;
        state_->busy = true;
        state_->readyState = READYSTATE_LOADING;
        state_->complete = false;
        state_->failed = false;
        state_->tooLarge = false;
        state_->overBudget = false;
        state_->overEngineBound = false;
        state_->processGone = false;
        state_->url = url;
    }
    if (!page_) {
        // No engine in this process: the navigation fails at once.
        emit downloadBegin();
        {
            QMutexLocker lock(&state_->mutex);
            MarkFailed(*state_, QString());
        }
        emit downloadComplete();
        return;
    }
    page_->load(QUrl::fromUserInput(url));
}

void PageHost::onLoadStarted() {
    if (ending_)
        return;
    ++loads_;
    // A load that replaces one still running (a script or refresh that moves on) continues the
    // same download as far as the owner's count of downloads goes.
    const bool already = loading_;
    loading_ = true;
    if (!already) {
        loadStartedAt_ = QDateTime::currentMSecsSinceEpoch();
        progress_ = 0;
    }
    {
        QMutexLocker lock(&state_->mutex);
        state_->busy = true;
        state_->complete = false;
        state_->readyState = READYSTATE_LOADING;
    }
    if (!already)
        emit downloadBegin();
}

void PageHost::onLoadProgress(int percent) {
    if (percent <= 0 || !loading_ || ending_)
        return;
    progress_ = std::max(progress_, percent);
    QMutexLocker lock(&state_->mutex);
    if (state_->readyState < READYSTATE_INTERACTIVE)
        state_->readyState = READYSTATE_INTERACTIVE;
}

void PageHost::onLoadFinished(bool ok) {
    if (!loading_ || ending_)
        return;
    loading_ = false;
    // Every download that began completes, also one whose document is replaced before it has
    // been read; readiness itself waits for the document's state below.
    emit downloadComplete();
    if (!ok) {
        QMutexLocker lock(&state_->mutex);
        MarkFailed(*state_, kHtmlDocument);
        state_->url = page_->url().toString();
        return;
    }
    read(true);
}

void PageHost::readDocument() {
    if (!page_ || ending_) {
        {
            QMutexLocker lock(&state_->mutex);
            ++state_->refreshes;
        }
        emit documentRead();
        return;
    }
    read(false);
}

void PageHost::applyDocument(const QVariantList& parts, bool endOfLoad, qint64 room) {
    {
        QMutexLocker lock(&state_->mutex);
        state_->readRoom -= 2 * room;
        if (parts.size() == 6) {
            const int read = parts[4].toInt();
            state_->typeName = parts[0].toString();
            state_->title = read == kTextRead ? parts[1].toString() : QString();
            state_->body = read == kTextRead ? parts[2].toString() : QString();
            state_->tooLarge = read == kTextTooLarge;
            state_->overBudget = read == kTextWithoutRoom;
        }
        if (!Account(*state_)) {
            // The engine handed the text over in more memory than the room taken for it.
            state_->title.clear();
            state_->body.clear();
            state_->overBudget = true;
            Account(*state_);
        }
        state_->url = page_->url().toString();
        if (endOfLoad) {
            state_->busy = false;
            state_->readyState = READYSTATE_COMPLETE;
            state_->complete = true;
        }
        ++state_->refreshes;
    }
    emit documentRead();
}

} // namespace platform::browser
