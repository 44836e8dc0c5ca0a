// One scheduler pass over 1,000 and 10,000 searches: median time of a pass where nothing is
// due (the steady state) and of one where every row is due (the first pass after a start), as
// wall time and as the CPU time of the thread that runs it (other work on the machine does not
// count in it). No worker class is registered, so the figures are the scheduler's own cost.
//
//   scheduler_bench           the table
//   scheduler_bench <rows>    only 5 passes with nothing due over that many rows, e.g. to count
//                             instructions: valgrind --tool=callgrind
//                             --toggle-collect='frmMain::runevents()' scheduler_bench 10000
#include "app/frmmain.h"
#include "store/searchtable.h"
#include "platform/programfolder.h"
#include "platform/gui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Fill(platform::db::Connection& db, int n) {
    db.Execute("DELETE FROM search");
    db.Execute("BEGIN");
    for (int i = 0; i < n; ++i)
        db.Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLlastrun)"
                   " VALUES (?, 'keyword', 1, 5, 'Minutes', NULL)",
                   {QStringLiteral("127.0.0.1/page%1").arg(i)});
    db.Execute("COMMIT");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir config, folder;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    platform::SetProgramFolder(folder.path());
    platform::SetMessageBoxSink([](const QString& t, const QString&) { std::fprintf(stderr, "%s\n", qPrintable(t)); });

    auto db = store::Connect("Data Source=" + folder.filePath("db.mdb"));
    frmMain w;
    w.Load();
    if (argc > 1) {
        Fill(*db, QByteArray(argv[1]).toInt());
        db->Execute("UPDATE search SET VLlastrun = ?", {QDateTime::currentDateTime()});
        for (int r = 0; r < 5; ++r)
            w.runevents(); // nothing due
        return 0;
    }
    std::printf("%8s %18s %18s %18s %18s\n", "rows", "none due (ms)", "none due CPU (ms)",
                "all due (ms)", "all due CPU (ms)");
    for (int n : {1000, 10000}) {
        Fill(*db, n);
        std::vector<double> idle, due, idleCpu, dueCpu;
        const int reps = n > 5000 ? 5 : 9;
        for (int r = 0; r < reps; ++r) {
            db->Execute("UPDATE search SET VLactive = 1, VLlastrun = NULL");
            QElapsedTimer t;
            t.start();
            double cpu = ThreadCpuMs();
            w.runevents(); // every row due
            due.push_back(t.nsecsElapsed() / 1e6);
            dueCpu.push_back(ThreadCpuMs() - cpu);
            t.restart();
            cpu = ThreadCpuMs();
            w.runevents(); // just started: nothing due
            idle.push_back(t.nsecsElapsed() / 1e6);
            idleCpu.push_back(ThreadCpuMs() - cpu);
        }
        std::printf("%8d %18.1f %18.1f %18.1f %18.1f\n", n, Median(idle), Median(idleCpu),
                    Median(due), Median(dueCpu));
    }
    return 0;
}
