/*
 * Drives one search run from its first timer tick to the closing of its window. The constructor
 * sets up the browser, the HTTP client and the log flag, then starts Timer1, whose first tick
 * calls search. In browser mode later ticks poll the page until it is ready or out of time; in raw
 * mode search waits for the fetch itself. Both ways lead to PostSearch, which plans an outcome
 * from the page text and has CarryOut perform it step by step. Waiting runs nested events, so
 * started_, testStarted_ and closed_ tell a tick how far the run has come.
 */
#include "frmevent.h"

#include "store/eventlog.h"
#include "store/helpers.h"
#include "store/mainform.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/browser/renderwatch.h"
#include "platform/browser/webbrowser.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/events.h"
#include "platform/userstore.h"
#include "smtp/mail.h"
#include "smtp/senderpool.h"
#include "worker/popup/desktopnotify.h"
#include "worker/runit.h"
#include "worker/runtable.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <unistd.h>

namespace worker {

namespace {
const char* const kRunError = "Unhandled error occurred during search function";
// A worker thread has one worker window; the status detail viewer looks it up by thread.
thread_local frmevent* t_worker = nullptr;
} // namespace

// Null on a thread that has no worker, and again once its destructor has run.
frmevent* frmevent::OfThisThread() {
    return t_worker;
}

namespace {
// Shared by the workers of all threads, hence atomic. Relaxed order is enough because each is a
// lone number that guards no other data.
std::atomic<qint64> g_browserPageLimit{frmevent::kMaxPageBytes};
std::atomic<qint64> g_rawPageLimit{frmevent::kMaxPageBytes};
} // namespace

qint64 frmevent::RawPageLimit() {
    return g_rawPageLimit.load(std::memory_order_relaxed);
}

// Keeps the limit within 1 to kMaxPageBytes: 1,000 is stored as given, while 0, a negative number
// or anything above the maximum gives 67,108,864.
void frmevent::SetRawPageLimit(qint64 bytes) {
    g_rawPageLimit.store(bytes > 0 ? std::min<qint64>(bytes, kMaxPageBytes) : kMaxPageBytes,
                         std::memory_order_relaxed);
}

qint64 frmevent::BrowserPageLimit() {
    return g_browserPageLimit.load(std::memory_order_relaxed);
}

// Unlike the raw limit, a value above kMaxPageBytes is not cut down here. Load passes the limit to
// the browser once, so a change has to come before a worker is built to bind its page.
void frmevent::SetBrowserPageLimit(qint64 characters) {
    g_browserPageLimit.store(characters > 0 ? characters : kMaxPageBytes,
                             std::memory_order_relaxed);
}

// Whole division drops the fraction: a limit of 1,572,864 prints as 1 MB.
QString frmevent::PageTooLargeLine(qint64 limit) {
    return QStringLiteral("A download failed... The page is larger than %1 MB.")
        .arg(limit / (1024 * 1024));
}

QString frmevent::PageBudgetLine(qint64 budget) {
    return QStringLiteral("A download failed... The pages being read at once have reached their "
                          "limit of %1 MB.")
        .arg(budget / (1024 * 1024));
}

QString frmevent::EngineBoundLine(qint64 bound) {
    return QStringLiteral("A download failed... The browser engine's pages have reached their "
                          "limit of %1 MB.")
        .arg(bound / (1024 * 1024));
}

QString frmevent::PageProcessEndedLine() {
    return QStringLiteral("A download failed... The browser engine's page process ended.");
}

frmevent::frmevent(const QString& ID) : lblid(ID) {
    // Set before Load, so that code which start-up runs on this thread can already find the
    // window.
    t_worker = this;
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &frmevent::Timer1Timer);
    connect(&unloadtimer, &QTimer::timeout, this, &frmevent::unloadtimerTimer);
    unloadtimer.setInterval(kUnloadTimerMs);
    Load();
}

frmevent::~frmevent() {
    // Clears the slot only while it still points here; a newer window on the same thread would
    // keep its entry.
    if (t_worker == this)
        t_worker = nullptr;
    Timer1.stop();
    unloadtimer.stop();
    // Deleted by hand although it is a child object: the QObject destructor would reach it only
    // after this class's own members were destroyed.
    delete wb1;
    wb1 = nullptr;
    EndRemoteFile();
    DropPageText();
}

// Takes any exception, so the steps after a failed one still run, on whatever state it left: a
// null connection, say, or an empty page text. The exception's own message is dropped; a step that
// wants it logged has to save it first, as LoadSearchParams does.
template <class F> void frmevent::Guard(F&& f) {
    try {
        f();
    } catch (...) {
        WTL(QString::fromLatin1(kRunError));
    }
}

// Members that a failed step would have set keep their defaults. A null wb1 is therefore possible,
// and code that uses the browser has to test for it.
void frmevent::Load() {
    // Each start-up step that fails is passed over.
    auto skip = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    skip([&] { txtconnstr = store::ConnectionString(); });
    skip([&] { unloadtimer.stop(); });
    skip([&] { cmbmaxthreads = store::GetSetting(store::setting::SMTPMaxThreads); });
    // Exactly "True" turns logging on for the whole run.
    skip([&] { chklog = store::GetSetting(store::setting::LogEvents) == "True"; });
    skip([&] { m_osmtp = std::make_unique<smtp::Mail>(); });
    skip([&] {
        notifier = new popup::DesktopNotifier({[this](const QString& text) {
                                                   panel = text;
                                                   UpdatePanel1();
                                               },
                                               [this](const QString& line) { WTL(line); }},
                                              this);
    });
    skip([&] { charset.InitCharset(); });
    skip([&] { StartRemoteFile(); });
    skip([&] {
        wb1 = new platform::browser::WebBrowser(this);
        wb1->SetTextLimit(BrowserPageLimit());
        // Two signals get two receivers each: one keeps pendingDownloads_, the other wakes the run
        // timer. Qt calls slots in the order of connection, so the count is up to date by the time
        // the timer is woken.
        connect(wb1, &platform::browser::WebBrowser::DownloadBegin, this,
                &frmevent::wb1DownloadBegin);
        connect(wb1, &platform::browser::WebBrowser::DownloadComplete, this,
                &frmevent::wb1DownloadComplete);
        for (auto signal : {&platform::browser::WebBrowser::DownloadBegin,
                            &platform::browser::WebBrowser::DownloadComplete,
                            &platform::browser::WebBrowser::DocumentRefreshed})
            connect(wb1, signal, this, &frmevent::WakeRunTimer);
    });
    // Log lines carry Thread, so it is set before the line below is written.
    Thread = QString::number(::gettid());
    Process = "Current Process ID:" + QString::number(::getpid());
    WTL(lblid + " running ");
    started_ = false;
    // The first tick comes from the event loop, so search starts after the constructor has
    // returned, not inside it.
    Timer1.start(kRunTimerMs);
}

// Guard calls this from its catch block, so a failed write must not throw out of here.
void frmevent::WTL(const QString& msg) {
    if (!chklog)
        return;
    try {
        store::AppendLogRecord(store::WorkerLineText(platform::Now(), Thread, msg));
    } catch (...) {
        // A log line that cannot be written is lost; the run goes on.
    }
}

// The main window's address is kept as a number in a window property. A value that is absent
// converts to 0 and so to null, which the callers test for.
MainForm* frmevent::MainWindow() const {
    return reinterpret_cast<MainForm*>(platform::GetProp(hwnd(), "OBJPTR").value<quintptr>());
}

void frmevent::UpdateEvent() {
    if (lblid.isEmpty())
        return;
    if (MainForm* m = MainWindow())
        m->EventUpdated(lblid);
}

void frmevent::UpdatePanel1() {
    if (MainForm* m = MainWindow())
        m->UpdatePanel(panel);
}

// Nothing in the program calls these two, and the main window has no receivers for them.
void frmevent::TransferData() {}
void frmevent::StartMainDelay() {}

void frmevent::runit(const QString& runtext) {
    RunIt(runtext, [this](const QString& line) { WTL(line); });
}

// Only the third argument counts; the page text and the position are ignored.
QString frmevent::targeturl(const QString&, int, const QString& URL) {
    return URL;
}

// --- The run timer -------------------------------------------------------------------------

void frmevent::Timer1Timer() {
    if (closed_ || testStarted_)
        return;
    platform::DoEvents();
    // DoEvents may have run a handler that closed the window or began the test, so both flags are
    // asked again.
    if (closed_ || testStarted_)
        return;
    if (!started_) {
        // Set before search, whose waiting can deliver further ticks; with the flag still false,
        // each of them would start the run over.
        started_ = true;
        runStart_ = platform::Now();
        search();
        // Asked only after search, because search is what loads params_. Browser mode goes on to
        // its first look at the page within this same tick.
        if (!params_.VLasie || testStarted_ || closed_)
            return; // raw mode: the run ended inside search
    }
    bool ready = false;
    // An error while asking counts as not ready, which leaves the time-out to end the run.
    try {
        ready = PageReady();
    } catch (...) {
    }
    if (!ready && !TimedOut()) {
        QuietRunTimer();
        return;
    }
    fetchFinished_ = true;
    // From here on any further tick returns at the top, so the test is not begun twice from the
    // timer.
    testStarted_ = true;
    Timer1.stop();
    PostSearch();
}

void frmevent::WakeRunTimer() {
    quietTicks_ = 0;
    // Starting a running QTimer begins its interval anew, so one already at the short interval is
    // left alone. A stopped timer stays stopped, because the run is past its fetch by then.
    if (Timer1.isActive() && Timer1.interval() != kRunTimerMs)
        Timer1.start(kRunTimerMs);
}

void frmevent::QuietRunTimer() {
    // Looking every millisecond at a page that is still loading costs a wake-up each time, in
    // every worker. The page's state changes come with its signals; between them the timer
    // looks only as often as the time-out needs.
    if (++quietTicks_ < kQuietTicks || !runStart_.isValid())
        return;
    // The remaining time caps the interval, so slowing down does not delay the time-out: with 20
    // ms left the next look comes in 20 ms, with 3,000 ms left in 50. An overdue run gives a
    // negative number, which becomes 1.
    const int interval = int(
        std::clamp<qint64>(TimeoutLeftMs(runStart_), qint64(kRunTimerMs), qint64(kQuietCheckMs)));
    if (Timer1.interval() != interval)
        Timer1.start(interval);
}

// False in raw mode and without a browser, so a browser run whose control could not be made ends
// by its time-out. The download count must be back at exactly 0, so each begin signal needs its
// complete signal.
bool frmevent::PageReady() const {
    if (!params_.VLasie || !wb1)
        return false;
    return wb1->DocumentTypeName() == QLatin1String(platform::browser::kHtmlDocument) &&
           !wb1->Busy() && wb1->ReadyState() == platform::browser::READYSTATE_COMPLETE &&
           pendingDownloads_ == 0 && wb1->NavigationComplete();
}

// Agrees with the whole-second test in TimedOut: with a time-out of 30 and 30,500 ms gone, 31,000
// - 30,500 leaves 500. The result is negative once the wait is overdue.
qint64 frmevent::TimeoutLeftMs(const QDateTime& since) const {
    return (qint64(params_.TimeoutSeconds()) + 1) * 1000 - since.msecsTo(platform::Now());
}

bool frmevent::TimedOut() const {
    if (!runStart_.isValid() || testStarted_)
        return false;
    // The division cuts to whole seconds: with a time-out of 30, 30,999 ms counts as 30 and the
    // run goes on, while 31,000 ms ends it.
    const qint64 elapsed = runStart_.msecsTo(platform::Now()) / 1000;
    return elapsed > params_.TimeoutSeconds();
}

// --- The run's start and the page fetch ----------------------------------------------------

void frmevent::search() {
    if (lblid.isEmpty())
        return;
    Guard([&] { UpdateEvent(); });
    fetchFinished_ = false;
    DropPageText();
    Guard([&] { LoadSearchParams(); });
    Guard([&] {
        // The toggle can be neither true nor false; then no line is written, and the run still
        // goes on.
        const bool reverse = params_.VLfindtoggle.IsTrue();
        if (!reverse && !params_.VLfindtoggle.IsFalse())
            return;
        const bool nocase = params_.VLignorecase.IsTrue();
        const QString prefix =
            reverse ? (nocase ? " No Case, Reverse-Search: " : " Case, Reverse-Search: ")
                    : (nocase ? " No Case, Search: " : " Case, Search: ");
        WTL(prefix + params_.VLURL.Text() + " for keyword: " + params_.VLfind.Text() + ".");
    });
    params_.NormaliseLastPos();
    // Taken after the parameters are read, so the raw fetch's time-out leaves out the database
    // work. Browser mode counts from runStart_, which includes it.
    fetchStart_ = platform::Now();

    if (params_.VLasie) {
        pageAddress_ = params_.VLURL.Text();
        Guard([&] {
            // The throw serves only to have Guard log the failure. Search returns either way, and
            // the timer ticks carry the run on.
            if (!wb1)
                throw std::runtime_error("no browser");
            wb1->Navigate(pageAddress_);
        });
        return;
    }

    QString address = params_.VLURL.Text();
    Guard([&] {
        // Three slashes mean that a path follows the host. A bare host has two once the prefix is
        // added and gets a closing slash; a host with a page after it already has three and stays
        // as it is.
        if (!address.startsWith(QLatin1String("http")))
            address = "http://" + address;
        if (store::CountOccurrences(address, QStringLiteral("/"), false) < 3)
            address += '/';
    });
    pageAddress_ = address;
    Guard([&] {
        GetURL(address, params_.VLUID.Text(), platform::Unprotect(params_.VLPWD.Text()));
        platform::DoEvents();
    });
    Guard([&] { WaitForFetch(); });
    // Close may have run while events were handled during the wait; a closed worker must not go on
    // to the test.
    if (closed_)
        return;
    testStarted_ = true;
    Timer1.stop();
    PostSearch();
}

void frmevent::WaitForFetch() {
    // Waits on the thread's events rather than spinning: a wake-up timer lets the clock be
    // looked at while no socket event comes.
    QTimer wake;
    wake.start(50);
    while (!fetchFinished_ && !closed_) {
        if (fetchStart_.msecsTo(platform::Now()) / 1000 > params_.TimeoutSeconds())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void frmevent::LoadSearchParams() {
    Guard([&] { txtconnstr = store::ConnectionString(); });
    std::unique_ptr<platform::db::Connection> db;
    // Why the database could not give the search, for the line below.
    QString reason;
    Guard([&] {
        // The message is saved and the error thrown on, so Guard still writes its fixed line and
        // the reason can follow in the next one.
        try {
            db = store::Connect(txtconnstr);
            ReadRunParams(*db, lblid, params_);
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
            throw;
        }
    });
    // Also reached when the read succeeded but left the address or the keyword empty. The run is
    // not stopped here; search continues with the parameters as they are.
    if (params_.VLURL.Text().isEmpty() || params_.VLfind.Text().isEmpty())
        WTL("Error loading URL or Keyword from search # " + lblid + "." +
            (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
}

void frmevent::DropPageText() {
    txthtml.clear();
    textHold_.Release();
}

// The old text's share is given back first, so it does not count against the new one. A text of
// 1,000 characters asks for 2,000 bytes. On false the page text is empty and its share released.
bool frmevent::RoomForPageText(qint64 characters) {
    DropPageText();
    if (textHold_.Resize(2 * characters))
        return true;
    WTL(PageBudgetLine(platform::PageBudget::Limit()));
    return false;
}

// --- The keyword test and its outcome ------------------------------------------------------

void frmevent::PostSearch() {
    LetGoOfFetch();
    std::unique_ptr<platform::db::Connection> db;
    // A failed connection leaves db null and the run continues, so that steps without a database
    // can still be carried out.
    Guard([&] { db = store::Connect(txtconnstr); });
    QString lostLine;
    Guard([&] {
        // The order of these checks decides what is reported: the causes with a line of their own
        // come first, and a plain load failure, which adds none here, comes last. Only the final
        // branch puts text into txthtml.
        if (params_.VLasie && wb1) {
            if (!wb1->LoadFailed())
                wb1->RefreshDocument(kDocumentReadMs);
            // A text that stayed in the page ends the run as a raw fetch over a bound does.
            if (wb1->TextTooLarge()) {
                DropPageText();
                WTL(PageTooLargeLine(BrowserPageLimit()));
            } else if (wb1->TextOverBudget()) {
                DropPageText();
                WTL(PageBudgetLine(platform::PageBudget::Limit()));
            } else if (wb1->EndedOverEngineBound()) {
                DropPageText();
                WTL(EngineBoundLine(platform::browser::RenderWatch::Limit()));
            } else if (wb1->PageProcessEnded()) {
                // Lost with the engine's process, which is not the page being unreachable.
                DropPageText();
                lostLine = PageProcessEndedLine();
            } else if (wb1->LoadFailed()) {
                DropPageText();
            } else {
                const QString title = wb1->Title();
                const QString body = wb1->BodyText();
                if (RoomForPageText(title.size() + body.size())) {
                    txthtml.reserve(title.size() + body.size()); // exactly the room taken
                    txthtml += title;
                    txthtml += body;
                }
            }
        }
    });
    Outcome outcome;
    // PlanOutcome settles what is to be done and CarryOut does it. If planning throws, outcome
    // keeps no steps and nothing is carried out.
    Guard([&] { outcome = PlanOutcome(params_, txthtml, pageAddress_, lostLine); });
    CarryOut(outcome, db.get());
    if (db)
        Guard([&] { db->Close(); });
    // Marks the steps as finished for unloadtimerTimer. While a mail is pending the window stays
    // open, since its result is still to come.
    testReturned_ = true;
    if (!mailPending_)
        Close();
}

// Each step has its own Guard, so a mail that fails does not keep the status from being written.
// Without a connection the database steps throw through needDb and are logged, while the others
// run as planned.
void frmevent::CarryOut(const Outcome& outcome, platform::db::Connection* db) {
    auto needDb = [db]() -> platform::db::Connection& {
        if (!db)
            throw platform::db::Error("no connection");
        return *db;
    };
    for (const Step& s : outcome.steps) {
        Guard([&] {
            switch (s.kind) {
            case Step::Log:
                WTL(s.text);
                break;
            // The target address goes to targeturl and the position to pos, so that templates
            // show each under its own name.
            case Step::MailFound:
                Notify(lblid, s.text, targeturl(txthtml, s.pos, pageAddress_), s.pos, true);
                break;
            case Step::MailNotFound:
                Notify(lblid, s.text, QString(), 0, false);
                break;
            case Step::RunProgram:
                runit(s.text);
                break;
            case Step::Popup: {
                // desktopnotify takes the flag by reference and the step is const, so it gets a
                // local copy.
                bool fstatus = s.found;
                desktopnotify(lblid, s.text, fstatus, pageAddress_, params_.VLfind.Text());
                break;
            }
            case Step::Remember:
                WriteRemembered(needDb(), lblid, s.pos, s.text);
                break;
            case Step::Status:
                WriteStatus(needDb(), lblid, s.text);
                break;
            // For this step pos holds the active value to write, not a position in the page.
            case Step::SetActive:
                WriteActive(needDb(), lblid, s.pos);
                break;
            case Step::DeleteRow:
                DeleteSearch(needDb(), lblid);
                break;
            case Step::RefreshMain:
                UpdateEvent();
                break;
            }
        });
    }
}

// --- How the worker ends -------------------------------------------------------------------

void frmevent::unloadtimerTimer() {
    // Both must hold, in whichever order they come: a mail that finishes while CarryOut is still
    // at work must not close the window under it.
    if (mailDone_ && testReturned_) {
        unloadtimer.stop();
        Close();
    }
}

// May be called more than once; only the first call acts. The flag is set before QueryUnload, so
// events handled there find the worker closed. Deletion is put off to the event loop because
// callers such as search still read members after this returns.
void frmevent::Close() {
    if (closed_)
        return;
    closed_ = true;
    Timer1.stop();
    unloadtimer.stop();
    QueryUnload();
    // The window leaves the registry when the object goes; with it the thread may end.
    deleteLater();
}

} // namespace worker
