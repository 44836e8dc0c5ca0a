#pragma once
#include <QList>
#include <QtGlobal>

namespace platform::browser {

class PageHost;

// Bounds the memory that the engine's page processes take for our pages, in sum. The engine
// runs the pages in a few processes of its own, outside the page budget of this process; a page
// of tens of millions of characters grows its process by gigabytes until the system ends it,
// and with it every other page it served. So the processes that serve our pages are sampled a
// few times a second, and once their sum passes the limit the largest one is ended (a process
// in a long layout would go on growing). Its page that holds the memory is ended with it, when
// it can be told: the process's only page, or the one page that was moved out of a process over
// the limit before. Its other pages, whatever their state, go on in other processes. What the
// pages store through the engine is held in this process and counts as well; when it is the
// largest share, the profile that holds it goes (see Profiles and endStoringProfile).
//
// Everything here runs on the engine's (GUI) thread, except Limit and SetLimit.
class RenderWatch {
public:
    // The engine takes some 90 bytes for a character of a page's text (a page of 45 M characters
    // grows its process to 4 GB). 2 GB holds one page of about 20 M characters, or twice what
    // 30 ordinary pages of 300 kB take at once (about 1 GB): four times the program's own
    // budget of pages (PageBudget), since the engine holds a page's document and layout and not
    // only its text, and a small share of a machine of 8 GB or more.
    static constexpr qint64 kDefaultLimit = 2LL * 1024 * 1024 * 1024;

    // The limit in bytes. A test may set a smaller one; 0 sets kDefaultLimit again.
    static qint64 Limit();
    static void SetLimit(qint64 bytes);

    // A page with a page process to watch; Unwatch before it goes.
    static void Watch(PageHost* host);
    static void Unwatch(PageHost* host);

    // Ends the engine's process pid; each of our pages it served goes on in another process,
    // as when the watch finds a process over the limit and cannot tell which page holds the
    // memory. Does nothing to a process that is not the engine's.
    static void MovePages(qint64 pid);

    // The ids of the processes that serve our pages now (for tests and measurements).
    static QList<qint64> ProcessIds();
    // A process's memory in bytes: its proportional set size where the system tells it, else
    // its resident size; 0 when the process is gone.
    static qint64 ProcessMemory(qint64 pid);
};

} // namespace platform::browser
