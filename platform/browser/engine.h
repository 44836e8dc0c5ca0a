#pragma once
#include "platform/pagebudget.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace platform::browser {

// Call in main before the application object is built: the engine cannot use its sandbox when
// the program runs as root, so it is switched off there (unless the environment already says).
void PrepareEngineEnvironment();

// The engine's version, "major.minor.build.patch" of the Chromium it is built on. Needs no
// running engine.
QString EngineVersion();

// What a browser control knows of its page; written on the GUI thread, read on the owner's.
struct PageState {
    mutable QMutex mutex;
    int navigation = 0; // id of the latest Navigate that reached the engine
    bool busy = false;
    int readyState = 0;
    bool complete = false; // the latest navigation has finished
    bool failed = false;
    QString typeName;
    QString title;
    QString body;
    QString url;
    int refreshes = 0;     // how many document reads have come back
    qint64 textLimit = 0;  // most characters of title and body text read from the page; 0: any
    bool tooLarge = false; // the last read found more text than that and took none of it
    // The last read found no room in the budget of the pages held at once and took no text.
    bool overBudget = false;
    // The page was ended, its document lost: its share of the engine's memory passed the bound
    // of all pages (RenderWatch), or the engine's process that served it ended.
    bool overEngineBound = false;
    bool processGone = false;
    // The page budget's share: title and body, and the room taken for the reads under way.
    PageBudget::Hold hold;
    qint64 readRoom = 0; // bytes
};

// One page of the shared engine; lives on the GUI thread.
class PageHost : public QObject {
    Q_OBJECT
public:
    explicit PageHost(std::shared_ptr<PageState> state);
    ~PageHost() override;

    // Each runs on the GUI thread (queued from the owner).
    void navigate(int navigation, const QString& url);
    void readDocument();

    // For the watch of the engine's memory (RenderWatch).
    qint64 renderProcessId() const;
    const QWebEnginePage* page() const { return page_; }
    bool loadingNow() const { return loading_; }
    qint64 loadStartedAt() const { return loadStartedAt_; } // ms since the epoch
    int loadProgress() const { return progress_; } // percent of the load under way
    // Ends the page: its document goes, the load ends as failed and over the engine's bound.
    void endOverEngineBound();
    // True once the latest navigation's text has been read for its run.
    bool textGiven() const;
    // Times the page left a process ended over the engine's bound since its navigation.
    int moves() const { return moves_; }
    // Its process is about to be ended: a page whose text has not been read for its run goes on
    // in a new page, loaded after delayMs, a load under way or over; a page read already keeps
    // its text and lets its page go. Counted, it adds to moves().
    void leaveProcess(int delayMs, bool counted = true);

signals:
    void downloadBegin();
    void downloadComplete();
    void documentRead();

private:
    void ensurePage();
    // Reads title and text from the page. Room in the page budget is taken first, for most
    // pages' texts; a longer one is measured, and read again once room for it has been taken.
    void read(bool endOfLoad);
    // Room for this many characters more (within the owner's text limit), or 0 when the page
    // budget has none.
    qint64 takeRoom(qint64 characters);
    // Reads with room for this many characters already taken.
    void readWithRoom(bool endOfLoad, qint64 room, int attempt);
    void onRead(const QVariant& result, bool endOfLoad, qint64 room, int attempt);
    void onLoadStarted();
    void onLoadProgress(int percent);
    void onLoadFinished(bool ok);
    // Takes a read's result; the room it was given goes back.
    void applyDocument(const QVariantList& parts, bool endOfLoad, qint64 room);
    // The page goes with its document; the navigation ends as failed, for the reason set.
    void endPage(bool overBound);
    // The page, if any, is deleted and no longer watched.
    void dropPage();
    void onRenderProcessTerminated(int status);

    std::shared_ptr<PageState> state_;
    QWebEnginePage* page_ = nullptr;
    int loads_ = 0; // loads started on this page; a late reply of an older load is dropped
    bool loading_ = false;
    bool ending_ = false; // the page's process ended; the page goes at the next event
    qint64 loadStartedAt_ = 0;
    int progress_ = 0;
    int moves_ = 0;
    QString requested_; // the address of the latest navigation
};

// The engine profile that new pages get (no disk cache, no cookies kept; see profiles.h), made
// on first use on the GUI thread. Null when the application has no GUI, or when the engine
// could not start for want of room for its threads (see enginestart.h).
QWebEngineProfile* SharedProfile();

// True once the engine has started in this process (on the GUI thread).
bool EngineStarted();

// Pages alive in the engine (for tests and measurements).
int LivePages();

} // namespace platform::browser
