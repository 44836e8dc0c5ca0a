// Our program beside urlwatch on the same local pages: 200 and 1000 raw searches of 30 kB pages
// served by nginx on 127.0.0.1, from the scheduler's first pass until every search has its
// outcome, against urlwatch's whole first run over the same addresses. Each side runs alone.
//
//   peers_bench                       both sides, 200 and 1000 pages
//   peers_bench ours <count> <port>   our side alone (one process per count)
//   peers_bench repeat <n>            our side alone, n runs per count, and the median CPU per
//                                     search (to weigh a change by CPU time on a busy machine)
#include "app/frmmain.h"
#include "platform/apartment.h"
#include "platform/db.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "worker/mtdemo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

const char* const kNginx = "/usr/sbin/nginx";
const char* const kUrlwatch = "/usr/bin/urlwatch";
// The last entry must be the largest, since Compare writes that many pages and the smaller count
// uses the first of them.
constexpr int kCounts[] = {200, 1000};

double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

// User and system time together, for whichever RUSAGE_ constant is passed.
double CpuSeconds(int who) {
    rusage r{};
    getrusage(who, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// The name must include the colon. From a line "VmHWM:   51200 kB" the name is cut off, the blanks
// are trimmed and the first word gives 51200. An unreadable file or a missing name gives 0.
long StatusKb(const char* name) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').first().toLong();
    return 0;
}

QString PageUrl(quint16 port, int i) {
    return QString("http://127.0.0.1:%1/page%2.html").arg(port).arg(i);
}

// ---- our side ----

int RunOurs(int count, quint16 port) {
    // Program folder, configuration and database all lie in a temporary folder, set up before the
    // window is made, so a run starts from its own rows and leaves the user's settings alone.
    QTemporaryDir folder;
    platform::SetProgramFolder(folder.path());
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    platform::SetMessageBoxSink(
        [](const QString& t, const QString&) { std::fprintf(stderr, "%s\n", qPrintable(t)); });
    const QString connStr = "Data Source=" + folder.filePath("db.mdb");
    store::SaveSetting("ConnectionString", connStr);
    {
        auto db = store::Connect(connStr);
        // One transaction around all the rows spares a commit for each insert.
        db->Execute("BEGIN");
        for (int i = 0; i < count; ++i)
            db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, "
                        "VLchkunique, VLsearchtimeout) VALUES (?, 'big sale', 1, 1, 'Days', 1, 60)",
                        {PageUrl(port, i)});
        db->Execute("COMMIT");
    }
    // Must come before the first pass, which needs these classes to start the searches.
    worker::RegisterWorkerClasses();
    frmMain w;
    w.Load();

    // The CPU figure is a difference, so filling the database and loading the window are not in
    // it. The peak memory printed below does cover the whole process.
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    w.runevents(); // the first pass: every row is due
    const double passMs = t.nsecsElapsed() / 1e6;
    auto db = store::Connect(connStr);
    {
        QEventLoop loop;
        QTimer check;
        // The run is over when no apartment is running and no row is left in state 3. Checking
        // every 5 ms makes the end time late by about that much, and five minutes is the limit
        // even if searches are still open.
        QObject::connect(&check, &QTimer::timeout, [&] {
            if ((platform::RunningApartments() == 0 &&
                 db->Query("SELECT count(*) FROM search WHERE VLactive = 3").Field(0).toInt() ==
                     0) ||
                t.elapsed() > 300000)
                loop.quit();
        });
        check.start(5);
        loop.exec();
    }
    const double doneMs = t.nsecsElapsed() / 1e6;
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const int found =
        db->Query("SELECT count(*) FROM search WHERE VLlaststatus = 'F'").Field(0).toInt();
    const platform::db::OpenCounts opens = platform::db::OpensSoFar();
    // Ours splits this line at the blanks and reads the fields by position, so a change of order
    // or number here needs the same change there.
    std::printf("ours %d %.0f %.0f %.3f %.1f %d %lld %lld\n", count, passMs, doneMs, cpu,
                StatusKb("VmHWM:") / 1024.0, found, opens.fresh, opens.kept);
    return 0;
}

// ---- the whole comparison ----

struct Side {
    // Stays at -1 when a side gave no result; Compare then prints a ratio of 0 instead of dividing
    // by it.
    double ms = -1;
    double cpu = 0;
    double peakMb = 0;
    QString note;
};

// Up to 100 tries of at most 100 ms, with 50 ms between them: about 15 seconds before giving up.
bool WaitForPort(quint16 port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Port 0 lets the system choose. The listening socket closes on return, which frees the number for
// nginx.
quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Starts this same program again with "ours", so CPU time and peak memory begin afresh for each
// count. Error output goes straight through and just the standard output is parsed.
Side Ours(const QString& self, int count, quint16 port) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {"ours", QString::number(count), QString::number(port)});
    p.waitForFinished(-1);
    Side s;
    const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
    // The first seven fields are required. The two counts of database opens are optional and
    // merely lengthen the note.
    if (f.size() < 7 || f[0] != "ours") {
        s.note = "failed";
        return s;
    }
    s.ms = f[3].toDouble();
    s.cpu = f[4].toDouble();
    s.peakMb = f[5].toDouble();
    s.note = QString("first pass %1 ms; keyword found in %2 of %3").arg(f[2], f[6]).arg(count);
    if (f.size() >= 9)
        s.note += QString("; database opens: %1 new, %2 kept").arg(f[7], f[8]);
    return s;
}

Side Urlwatch(const QTemporaryDir& work, int count, quint16 port) {
    const QString dir = work.filePath(QString("urlwatch-%1").arg(count));
    QDir().mkpath(dir);
    QFile urls(dir + "/urls.yaml");
    urls.open(QIODevice::WriteOnly);
    // Each page is a YAML document of its own, so "---" stands before every one but the first.
    for (int i = 0; i < count; ++i)
        urls.write(QString("%1name: \"page %2\"\nurl: \"%3\"\n")
                       .arg(i ? "---\n" : "")
                       .arg(i)
                       .arg(PageUrl(port, i))
                       .toUtf8());
    urls.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_CACHE_HOME", dir + "/cache");
    // Its first run creates its configuration and cache; every page is new to it.
    std::fflush(stdout);
    // Forked by hand because wait4 reports the time and memory of this one child. The flush before
    // it matters: text still in the buffer would be copied into the child and printed twice.
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& key : env.keys())
            qputenv(key.toLocal8Bit(), env.value(key).toLocal8Bit());
        const QByteArray u = (dir + "/urls.yaml").toLocal8Bit();
        const QByteArray c = (dir + "/urlwatch.yaml").toLocal8Bit();
        const QByteArray h = (dir + "/hooks.py").toLocal8Bit();
        const QByteArray k = (dir + "/cache.db").toLocal8Bit();
        // _exit ends the child without running the exit handlers and destructors it shares with
        // the parent, such as the one that removes the work folder.
        if (!freopen("/dev/null", "w", stdout)) // the report of a thousand new pages
            _exit(127);
        execl(kUrlwatch, kUrlwatch, "--urls", u.constData(), "--config", c.constData(), "--hooks",
              h.constData(), "--cache", k.constData(), static_cast<char*>(nullptr));
        // Reached only if execl fails, as success replaces the process. The parent then shows
        // "exit status 127" in the note.
        _exit(127);
    }
    QElapsedTimer t;
    t.start();
    int status = 0;
    rusage r{};
    // Blocks until the child ends, so the time covers its start, the whole run and its exit.
    wait4(pid, &status, 0, &r);
    Side s;
    s.ms = t.nsecsElapsed() / 1e6;
    s.cpu = Seconds(r.ru_utime) + Seconds(r.ru_stime);
    // Linux gives ru_maxrss in kilobytes, so 51200 becomes 50 MB.
    s.peakMb = r.ru_maxrss / 1024.0;
    // A child ended by a signal has no exit status and is noted as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        s.note = QString("exit status %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    else
        s.note = "its whole first run";
    return s;
}

// A repeat of 0 compares both sides once per count; a positive one runs our side alone that many
// times. A missing tool or an nginx that does not start counts as skipped and returns 0, not as a
// failure.
int Compare(const QString& self, int repeat) {
    for (const char* tool : {kNginx, kUrlwatch}) {
        if (!QFileInfo(tool).isExecutable()) {
            std::printf("peers_bench: skipped: %s is missing (scripts/setup installs nginx and "
                        "urlwatch)\n",
                        tool);
            return 0;
        }
    }
    QTemporaryDir work;
    const QString pages = work.filePath("pages");
    QDir().mkpath(pages);
    // A page of about 30 kB with the keyword near its end.
    QByteArray html = "<html><head><title>Shop</title></head><body>";
    // One paragraph is 56 bytes, so 550 of them make 30,800. With the keyword behind them, a
    // search has to go through nearly the whole page.
    for (int i = 0; i < 550; ++i)
        html += "<p>fresh bread, cheese and apples at the corner shop</p>";
    html += "<p>big sale today</p></body></html>";
    for (int i = 0; i < kCounts[std::size(kCounts) - 1]; ++i) {
        QFile f(QString("%1/page%2.html").arg(pages).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(html);
    }

    // nginx with a configuration of its own, in the foreground, as this user.
    const quint16 port = FreePort();
    QFile conf(work.filePath("nginx.conf"));
    conf.open(QIODevice::WriteOnly);
    // With daemon and master process off, the process started here is the one that serves, so
    // killing it at the end stops the server. The log, pid and temporary paths point into the work
    // folder, which needs no special rights.
    conf.write(QString("daemon off;\nmaster_process off;\npid %1/nginx.pid;\n"
                       "error_log %1/error.log;\nevents { worker_connections 4096; }\n"
                       "http {\n access_log off;\n"
                       " client_body_temp_path %1/body;\n proxy_temp_path %1/proxy;\n"
                       " fastcgi_temp_path %1/fastcgi;\n uwsgi_temp_path %1/uwsgi;\n"
                       " scgi_temp_path %1/scgi;\n"
                       " server { listen 127.0.0.1:%2; root %3; }\n}\n")
                   .arg(work.path())
                   .arg(port)
                   .arg(pages)
                   .toUtf8());
    conf.close();
    QProcess nginx;
    nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    nginx.start(kNginx,
                {"-p", work.path(), "-c", conf.fileName(), "-e", work.filePath("error.log")});
    // A started process may not be listening yet, so the port is tried as well before any timing
    // begins.
    if (!nginx.waitForStarted() || !WaitForPort(port)) {
        std::printf("peers_bench: skipped: nginx did not start on 127.0.0.1:%d\n", port);
        return 0;
    }

    std::printf("raw searches of 30 kB pages from nginx on 127.0.0.1, %d cores\n",
                QThread::idealThreadCount());
    QFile load("/proc/loadavg");
    load.open(QIODevice::ReadOnly);
    std::printf("load average before: %s", load.readAll().constData());
    std::printf("%-10s %6s %12s %10s %16s %10s  %s\n", "side", "pages", "to outcomes", "vs peer",
                "CPU per search", "peak RSS", "note");
    for (int count : kCounts) {
        if (repeat > 0) {
            std::vector<double> cpu;
            for (int r = 0; r < repeat; ++r) {
                const Side ours = Ours(self, count, port);
                std::printf("%-10s %6d %9.0f ms %10s %13.2f ms %7.1f MB  %s\n", "ours", count,
                            ours.ms, "", ours.cpu * 1000 / count, ours.peakMb,
                            ours.note.toUtf8().constData());
                // Seconds for the whole run become milliseconds per search: 1.5 s over 200 pages
                // is 7.5 ms.
                cpu.push_back(ours.cpu * 1000 / count);
            }
            std::sort(cpu.begin(), cpu.end());
            // The list cannot be empty, as repeat is above 0 here. An even number of runs gives
            // the upper of the two middle values.
            std::printf("median CPU per search at %d: %.2f ms\n", count, cpu[cpu.size() / 2]);
            continue;
        }
        const Side ours = Ours(self, count, port);
        const Side peer = Urlwatch(work, count, port);
        const auto row = [count](const char* name, const Side& s, double ratio) {
            std::printf("%-10s %6d %9.0f ms %9.2fx %13.2f ms %7.1f MB  %s\n", name, count, s.ms,
                        ratio, s.cpu * 1000 / count, s.peakMb, s.note.toUtf8().constData());
        };
        // Below 1 means our side was quicker: 900 ms against 3000 ms prints as 0.30x.
        row("ours", ours, peer.ms > 0 ? ours.ms / peer.ms : 0);
        row("urlwatch", peer, 1.0);
    }
    nginx.kill();
    // Waits until nginx is really gone before the work folder it writes to is removed.
    nginx.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object, which reads it. A platform chosen by the caller
    // is kept, and the child processes inherit the value.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our side builds a real window and needs a QApplication; the comparison only starts processes
    // and makes do with QCoreApplication.
    if (argc >= 4 && QByteArray(argv[1]) == "ours") {
        platform::SetUpAllocator(); // as the program's main does
        QApplication app(argc, argv);
        return RunOurs(QByteArray(argv[2]).toInt(), quint16(QByteArray(argv[3]).toInt()));
    }
    QCoreApplication app(argc, argv);
    // The program's own path is what Ours starts again. "repeat" without a number, or with text
    // that is not one, gives 0 and so the full comparison.
    return Compare(QCoreApplication::applicationFilePath(),
                   argc >= 3 && QByteArray(argv[1]) == "repeat" ? QByteArray(argv[2]).toInt() : 0);
}
