#pragma once
#include "platform/pagebudget.h"
#include "platform/window.h"
#include "worker/charset.h"
#include "worker/keywordtest.h"
#include "worker/searchparams.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class DataConnection;
class MainForm;

namespace smtp {
class Mail;
class SenderPool;
} // namespace smtp
namespace worker::popup {
class DesktopNotifier;
}

namespace platform::browser {
class WebBrowser;
}
namespace platform::db {
class Connection;
}

namespace worker {

// The hidden worker window of one search run, on a thread of its own: it reads the search,
// fetches the page with the browser control or the HTTP client, tests the keyword, writes the
// outcome and closes itself, which ends its thread. Never shown; its caption is "TLVantorel"
// and the search id.
class frmevent : public QObject, public platform::Window {
    Q_OBJECT
public:
    // Creates the window for the search id and runs its start-up; the run timer starts.
    explicit frmevent(const QString& ID);
    ~frmevent() override;

    // Public methods.
    void WTL(const QString& msg);
    void TransferData();
    void UpdatePanel1();
    void UpdateEvent();
    void StartMainDelay();
    void runit(const QString& runtext);
    void Notify(const QString& ID, const QString& msgtxt, const QVariant& targeturl,
                const QVariant& pos, bool fstatus);
    QString targeturl(const QString& html, int pos, const QString& URL);
    QString translateURLs(const QString& URL);
    void desktopnotify(const QString& ID, const QString& turl, bool& fstatus, const QString& URL,
                       const QString& keyword);
    void LoadSearchParams();
    void search();
    void PostSearch();

    // The sender pool's result for the mail of this run.
    void m_oFastSender_OnSent(qint32 lRet, const QString& ErrDesc, qint32 nKey,
                              const QString& tParam, const QString& Sender,
                              const QString& Recipients);

    // Controls and members, by their names.
    QString lblid;
    QString Thread;
    QString Process;
    QString txtconnstr;
    QString cmbmaxthreads;
    bool chklog = false;
    QString panel;
    QString txthtml;
    QString notificationurl;
    QString notificationtext;
    QString lblwait;
    platform::browser::WebBrowser* wb1 = nullptr;
    QTimer Timer1;
    QTimer unloadtimer;
    DataConnection* RemoteFile = nullptr;
    CharsetTable charset;
    std::unique_ptr<smtp::Mail> m_osmtp;
    std::unique_ptr<smtp::SenderPool> m_oFastSender; // made at the first send
    // The popup's side of this worker; its balloontimer hides the popup.
    popup::DesktopNotifier* notifier = nullptr;
    QTimer* balloontimer() const;

    // The worker window of the calling thread, or none; never starts one.
    static frmevent* OfThisThread();

    // The run's parameters and state (for tests and the viewer).
    const SearchParams& params() const { return params_; }
    QString pageAddress() const { return pageAddress_; }
    bool closed() const { return closed_; }

    // Fixed texts.
    static constexpr const char* kCaptionPrefix = "TLVantorel";
    static constexpr int kRunTimerMs = 1;
    // While the page sends no signal the run timer looks less often, at most this far apart;
    // each signal brings it back to kRunTimerMs for kQuietTicks ticks.
    static constexpr int kQuietCheckMs = 50;
    static constexpr int kQuietTicks = 50;
    static constexpr int kUnloadTimerMs = 100;
    // Longest wait at close for the sender pool to have no mail in progress.
    static constexpr int kPoolDrainMs = 60000;
    // The largest page a raw fetch takes; a longer one (an endless body) ends the fetch as a
    // failed download. A test may set a smaller one; 0 sets kMaxPageBytes again.
    static constexpr int kMaxPageBytes = 64 * 1024 * 1024;
    static qint64 RawPageLimit();
    static void SetRawPageLimit(qint64 bytes);
    // The same limit for the browser mode, in characters of the page's title and text; measured
    // in the page, so a longer text never reaches the program. A test may set a smaller one to
    // keep its pages small; 0 sets kMaxPageBytes again.
    static qint64 BrowserPageLimit();
    static void SetBrowserPageLimit(qint64 characters);
    // The log line of a page over the limit, in either mode.
    static QString PageTooLargeLine(qint64 limit);
    // The log line of a page that found no room in the budget of the pages held at once
    // (platform::PageBudget), in either mode.
    static QString PageBudgetLine(qint64 budget);
    // The log line of a browser page that was ended because the engine's processes passed the
    // bound of all browser pages' memory (platform::browser::RenderWatch).
    static QString EngineBoundLine(qint64 bound);
    // The log line of a browser page lost with the engine's process that served it.
    static QString PageProcessEndedLine();

private:
    void Load();
    void Timer1Timer();
    void unloadtimerTimer();
    bool PageReady() const;
    bool TimedOut() const;
    // Milliseconds until a wait begun at since gives up: it ends once more than the time-out's
    // whole seconds have passed.
    qint64 TimeoutLeftMs(const QDateTime& since) const;
    void Close();
    void QueryUnload();
    MainForm* MainWindow() const;
    // Runs one step; an error is logged with the run's fixed text and the run goes on.
    template <class F> void Guard(F&& f);

    // Raw HTTP fetch (RemoteFile).
    void StartRemoteFile();
    void EndRemoteFile();
    void GetURL(const QString& address, const QString& user, const QString& password);
    void RemoteFileDisconnected();
    void RemoteFileDownloadFailed(int Why);
    void RemoteFileObjectMoved(const QString& sNewUrl);
    void RemoteFileStreamBytes(int lByteCount, const QByteArray& bBytes);
    void WaitForFetch();
    // The run is done with its fetch: a download still running ends without a word, and what
    // the client holds goes.
    void LetGoOfFetch();

    // The page text takes two bytes a character from the budget of the pages held at once.
    // Empties the page text and gives its share back.
    void DropPageText();
    // Empties the page text and takes room for a new one of this many characters; without
    // room, logs the budget's line and returns false.
    bool RoomForPageText(qint64 characters);

    void wb1DownloadBegin() { ++pendingDownloads_; }
    void wb1DownloadComplete() { --pendingDownloads_; }
    // A page signal: the run timer looks at once again.
    void WakeRunTimer();
    // A look that found the page not ready: after a quiet spell the timer slows down.
    void QuietRunTimer();

    void CarryOut(const Outcome& outcome, platform::db::Connection* db);

    platform::PageBudget::Hold textHold_; // txthtml's share of the page budget
    SearchParams params_;
    QString pageAddress_;
    bool started_ = false;
    QDateTime runStart_;
    QDateTime fetchStart_;
    bool testStarted_ = false;
    bool fetchFinished_ = false;
    int pendingDownloads_ = 0;
    int quietTicks_ = 0;
    bool mailPending_ = false;
    bool mailDone_ = false;
    bool testReturned_ = false;
    bool closed_ = false;
};

// How long a browser-mode test waits for the page's text to be read, in milliseconds.
inline constexpr int kDocumentReadMs = 5000;

} // namespace worker
