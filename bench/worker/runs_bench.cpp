// 200 searches due at once on local pages, raw and browser mode: time until every row has its
// outcome, peak memory and peak threads of the process (and of the browser engine's helper
// processes in browser mode).
//
//   worker_runs_bench            both modes, each in a process of its own
//   worker_runs_bench raw|browser [count]
//   worker_runs_bench oversized [millions]
//                                one browser search of a page whose script writes that many
//                                million characters (150 unless told): the process's peak
//                                memory (VmHWM) shows whether the text came over from the engine
#include "store/eventlog.h"
#include "store/launcher.h"
#include "store/mainform.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/apartment.h"
#include "platform/browser/engine.h"
#include "platform/programfolder.h"
#include "worker/mtdemo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long g_serverPid = 0;

class QuietMainForm : public MainForm {
public:
    void EventUpdated(const QString&) override {}
    void UpdatePanel(const QString&) override {}
};

long StatusField(const QString& path, const char* name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').first().toLong();
    return 0;
}

// Resident memory (kB) of the processes descended from this one (the engine's helpers).
long ChildrenRssKb(int* count) {
    QHash<long, QList<long>> children;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        children[StatusField("/proc/" + pid + "/status", "PPid:")] << pid.toLong();
    }
    long total = 0;
    *count = 0;
    QList<long> todo = children.value(::getpid());
    while (!todo.isEmpty()) {
        const long pid = todo.takeLast();
        if (pid == g_serverPid)
            continue;
        ++*count;
        // Proportional set size: pages shared between the helpers count once.
        total += StatusField("/proc/" + QString::number(pid) + "/smaps_rollup", "Pss:");
        todo += children.value(pid);
    }
    return total;
}

quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

int RunMode(const QString& mode, int count) {
    QTemporaryDir folder, pages;
    platform::SetProgramFolder(folder.path());
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    const QString connStr = "Data Source=" + folder.filePath("db.mdb");
    store::SaveSetting("ConnectionString", connStr);
    store::SaveSetting("LogEvents", "True");

    const bool oversized = mode == "oversized";
    // A page of about 30 kB with the keyword near its end.
    QByteArray html = "<html><head><title>Shop</title></head><body>";
    for (int i = 0; i < 600; ++i)
        html += "<p>fresh bread, cheese and apples at the corner shop</p>";
    html += "<p>big sale today</p></body></html>";
    if (oversized) {
        // count million characters written by the page's script, as one word: the same text in
        // words takes the engine past its own heap (it ends the page) before the text is read.
        html = "<html><head><title>Shop</title></head><body><script>"
               "document.body.appendChild(document.createTextNode('xxxxxxxxxx'.repeat(" +
               QByteArray::number(qint64(count) * 100000) + ")));</script></body></html>";
    }
    QFile page(pages.filePath("page.html"));
    page.open(QIODevice::WriteOnly);
    page.write(html);
    page.close();

    const quint16 port = FreePort();
    QProcess server;
    server.start("/usr/bin/python3", {QString(VANTOREL_SOURCE_DIR) + "/tests/peers/pageserver.py",
                                      QString::number(port), pages.path()});
    server.waitForStarted();
    g_serverPid = server.processId();
    QThread::msleep(500);

    const bool browser = mode == "browser" || oversized;
    auto db = store::Connect(connStr);
    const long hwmAtStart = StatusField("/proc/self/status", "VmHWM:");
    for (int i = 0; i < (oversized ? 1 : count); ++i)
        db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, "
                    "VLasie, VLchkunique, VLsearchtimeout) VALUES (?, 'big sale', 3, 1, 'Days', "
                    "?, 1, 60)",
                    {QString("http://127.0.0.1:%1/page.html").arg(port), browser ? 1 : 0});
    // The engine takes minutes to lay out such a page; the run waits for it.
    if (oversized)
        db->Execute("UPDATE search SET VLsearchtimeout = 600");
    const auto ids = db->Query("SELECT VLid FROM search");

    worker::RegisterWorkerClasses();
    QuietMainForm main;
    long peakThreads = 0, peakRss = 0, peakChildrenRss = 0;
    int peakChildren = 0;
    auto sample = [&] {
        peakThreads = std::max(peakThreads, StatusField("/proc/self/status", "Threads:"));
        peakRss = std::max(peakRss, StatusField("/proc/self/status", "VmRSS:"));
        int children = 0;
        peakChildrenRss = std::max(peakChildrenRss, ChildrenRssKb(&children));
        peakChildren = std::max(peakChildren, children);
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start(250);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    // As the scheduler does: create, NewFormThread, release, one search after the other.
    for (auto rs = ids; !rs.eof(); rs.MoveNext()) {
        auto object = platform::CreateObject(QString::fromLatin1(worker::kWorkerProgId));
        LaunchArgs args{&main, 1, rs.Field(0).toString()};
        object->Call<Launcher>([&args](Launcher& l) { l.NewFormThread(args); });
    }
    const double launched = t.nsecsElapsed() / 1e6;
    {
        // The GUI thread runs its loop as in the program: the engine lives there.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (platform::RunningApartments() == 0 || t.elapsed() > 300000)
                loop.quit();
        });
        check.start(10);
        loop.exec();
    }
    const double done = t.nsecsElapsed() / 1e6;
    sample();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };

    const auto outcome = db->Query(
        "SELECT VLlaststatus, VLactive, count(*) FROM search GROUP BY VLlaststatus, VLactive");
    QStringList outcomes;
    for (auto rs = outcome; !rs.eof(); rs.MoveNext())
        outcomes << QString("%1/%2: %3")
                        .arg(rs.Field(0).isNull() ? "none" : rs.Field(0).toString())
                        .arg(rs.Field(1).toInt())
                        .arg(rs.Field(2).toInt());
    std::printf("%-7s %d searches: all started in %.0f ms, all outcomes in %.0f ms; "
                "process: peak %ld threads, peak RSS %.1f MB, CPU %.1f s",
                mode.toUtf8().constData(), oversized ? 1 : count, launched, done, peakThreads,
                peakRss / 1024.0, cpu(after) - cpu(before));
    if (browser)
        std::printf("; engine helpers: peak %d processes, peak PSS %.1f MB", peakChildren,
                    peakChildrenRss / 1024.0);
    if (oversized)
        std::printf("; page of %d million characters: process VmHWM %.1f MB before the run, "
                    "%.1f MB after",
                    count, hwmAtStart / 1024.0,
                    StatusField("/proc/self/status", "VmHWM:") / 1024.0);
    std::printf("\n        outcomes (status/state: rows): %s\n",
                outcomes.join(", ").toUtf8().constData());
    if (oversized) {
        QFile log(store::LogFilePath());
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (line.contains("larger than") || line.contains("not reachable"))
                    std::printf("        log: %s\n", line.trimmed().constData());
    }
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::browser::PrepareEngineEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 2) {
        QApplication app(argc, argv);
        const int count =
            argc >= 3 ? QString(argv[2]).toInt() : (QString(argv[1]) == "oversized" ? 150 : 200);
        return RunMode(QString(argv[1]), count);
    }
    for (const char* mode : {"raw", "browser"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.start(QString::fromLocal8Bit(argv[0]), {mode});
        p.waitForFinished(-1);
    }
    return 0;
}
