#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace platform::browser {

// Ready states of a document, as the browser control reports them.
enum ReadyState {
    READYSTATE_UNINITIALIZED = 0,
    READYSTATE_LOADING = 1,
    READYSTATE_LOADED = 2,
    READYSTATE_INTERACTIVE = 3,
    READYSTATE_COMPLETE = 4,
};

// The type name of a loaded HTML page (any other document has another name).
inline constexpr const char* kHtmlDocument = "HTMLDocument";

class PageHost;
struct PageState;

// A browser control for the thread that creates it. The page itself lives in the shared engine
// on the GUI thread; this object keeps a copy of the page's state, updated from the engine's
// signals, so every read below is cheap and safe on the owner's thread. Events are raised on
// the owner's thread from its event loop.
//
// Without a GUI application (no engine) every navigation ends at once with an empty document.
class WebBrowser : public QObject {
    Q_OBJECT
public:
    explicit WebBrowser(QObject* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading the address (a bare host name is taken as an http address).
    void Navigate(const QString& url);

    bool Busy() const;
    int ReadyState() const;
    // "HTMLDocument" for an HTML page; another name for other documents; empty before a load.
    QString DocumentTypeName() const;
    QString Title() const;
    // The body's text as the page shows it: scripts have run, hidden elements are left out.
    QString BodyText() const;
    QString LocationURL() const;
    // True once the address of the last Navigate has finished loading, successfully or not.
    bool NavigationComplete() const;
    // True when the last load failed (no connection, no such host); the document is then empty.
    bool LoadFailed() const;

    // The most characters of title and body text together that a read takes from the page; 0
    // (the default) takes any. The length is measured in the page, so a longer text never
    // leaves the engine: the read then takes no title and no text, and TextTooLarge is true.
    void SetTextLimit(qint64 characters);
    bool TextTooLarge() const;
    // True when the last read found no room for the text in the budget of the pages held at
    // once in this process (platform::PageBudget): it then took no title and no text.
    bool TextOverBudget() const;
    // True when the last navigation's page was ended because the engine's processes passed the
    // bound of all pages' memory (RenderWatch::Limit); the document is then empty.
    bool EndedOverEngineBound() const;
    // True when the last navigation's page was lost because the engine's process that served it
    // ended (killed, or out of memory, possibly through another page); the document is empty.
    bool PageProcessEnded() const;

    // Reads title and body text anew from the page, since scripts may have changed them after
    // the load. Runs this thread's events while it waits, at most timeoutMs; false on time-out.
    bool RefreshDocument(int timeoutMs);

signals:
    void DownloadBegin();
    void DownloadComplete();
    void DocumentRefreshed();

private:
    std::shared_ptr<PageState> state_;
    QPointer<PageHost> host_; // lives on the engine's thread; deleted there
    int navigation_ = 0;
};

} // namespace platform::browser
