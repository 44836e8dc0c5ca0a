// One scheduler pass over 1,000 and 10,000 searches: median time of a pass where nothing is
// due (the steady state) and of one where every row is due (the first pass after a start).
// No worker class is registered, so the figures are the scheduler's own cost.
#include "app/frmmain.h"
#include "store/searchtable.h"
#include "platform/programfolder.h"
#include "platform/gui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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
    std::printf("%8s %18s %18s\n", "rows", "none due (ms)", "all due (ms)");
    for (int n : {1000, 10000}) {
        Fill(*db, n);
        std::vector<double> idle, due;
        const int reps = n > 5000 ? 5 : 9;
        for (int r = 0; r < reps; ++r) {
            db->Execute("UPDATE search SET VLactive = 1, VLlastrun = NULL");
            QElapsedTimer t;
            t.start();
            w.runevents(); // every row due
            due.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            w.runevents(); // just started: nothing due
            idle.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%8d %18.1f %18.1f\n", n, Median(idle), Median(due));
    }
    return 0;
}
