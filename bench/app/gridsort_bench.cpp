// The grid's sort of a text column: median time of the sort alone (the ids in order) under
// SQLite's byte order, its NOCASE and the layer's LETTERS, and of the whole grid query as the
// grid runs it, over 1,000 and 10,000 searches: addresses that share a long ASCII beginning
// (the common case), and keywords with accented and capital letters.
#include "platform/programfolder.h"
#include "store/searchtable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeMs(platform::db::Connection& db, const QString& sql) {
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        db.Query(sql);
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(runs);
}

void Fill(platform::db::Connection& db, int n, bool accented) {
    static const char* const words[] = {"Ärger",  "ärger",  "Apfel", "Öl",   "Zebra", "écran",
                                        "Éclair", "straße", "Ünder", "über", "auto",  "Oase"};
    QRandomGenerator random(7);
    db.Execute("DELETE FROM search");
    db.Execute("BEGIN");
    for (int i = 0; i < n; ++i) {
        const QString text =
            accented
                ? QString::fromUtf8(words[random.bounded(12)]) +
                      QStringLiteral(" %1").arg(random.bounded(100000))
                : QStringLiteral("127.0.0.1:8765/pages/stock%1.html").arg(random.bounded(100000));
        db.Execute("INSERT INTO search (VLURL, VLfind, VLactive) VALUES (?, ?, 1)", {text, text});
    }
    db.Execute("COMMIT");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    platform::SetProgramFolder(folder.path());
    auto db = store::Connect("Data Source=" + folder.filePath("db.mdb"));
    std::printf("%-8s %-9s %10s %10s %10s %14s\n", "rows", "text", "BINARY", "NOCASE", "LETTERS",
                "grid query");
    for (const int n : {1000, 10000})
        for (const bool accented : {false, true}) {
            Fill(*db, n, accented);
            auto sortBy = [&](const char* collation) {
                return TimeMs(*db,
                              QStringLiteral("SELECT VLid FROM search ORDER BY VLURL COLLATE %1")
                                  .arg(QLatin1String(collation)));
            };
            std::printf("%-8d %-9s %8.2f ms %7.2f ms %7.2f ms %11.2f ms\n", n,
                        accented ? "accented" : "ascii", sortBy("BINARY"), sortBy("NOCASE"),
                        sortBy("LETTERS"),
                        TimeMs(*db, store::GridQuery(true) + store::GridSortOrder(2) +
                                        store::GridAscending()));
        }
    return 0;
}
