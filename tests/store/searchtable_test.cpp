/*
 * Runs the statements on the search table against a real database file: creating it, resetting and
 * marking rows for the scheduler, and building the grid's queries. Each test connects to a file in
 * its own temporary folder, so it starts with an empty table and row ids count from 1. The grid
 * functions return pieces of SQL that the tests join into one query, first the select, then a
 * filter or a sort order, then the direction. VLactive carries the state of a row through the
 * scheduler tests, and VLlastrun tells which pass started it.
 */
#include "store/searchtable.h"
#include "tests/support/testenv.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The database path is given inside a connection string in the Jet style, so Connect has to take
// it from the Data Source part.
QString ConnStr(const testing_support::TempFolder& f) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + f.file("db.mdb") +
           QStringLiteral(";Persist Security Info=True");
}

qint64 Insert(platform::db::Connection& db, const QVariant& active, const QVariant& url = "x") {
    db.Execute("INSERT INTO search (VLURL, VLactive, VLinterval, VLmultiplier) VALUES (?, ?, 1, 'Days')",
               {url, active});
    // The highest id is that of the row just added, because ids grow and nothing else writes to
    // this file.
    return db.Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
}

} // namespace

TEST(SearchTable, NewFileHasTheTableWithItsColumns) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    const auto rs = db->Query("SELECT * FROM search");
    EXPECT_EQ(rs.FieldCount(), 29);
    // The insert names only four columns, so the values read next are the table's own defaults: 0,
    // 0 and null.
    const qint64 id = Insert(*db, 1);
    const auto row = db->Query("SELECT VLignorecase, VLdelete, VLempty FROM search WHERE VLid = ?", {id});
    EXPECT_EQ(row.Field(0).toInt(), 0);
    EXPECT_EQ(row.Field(1).toInt(), 0);
    EXPECT_TRUE(row.Field(2).isNull());
}

TEST(SearchTable, StartupResetAndSchedulerStatements) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    // One row for each state: 0 paused, 1 active, 2 stopped and 3 running.
    const qint64 paused = Insert(*db, 0), active = Insert(*db, 1), stopped = Insert(*db, 2),
                 running = Insert(*db, 3);
    // The return value is the number of rows changed; only the one in state 3 is touched.
    EXPECT_EQ(store::ResetRunningSearches(*db), 1);
    auto rs = store::SchedulableSearches(*db);
    QList<qint64> ids;
    for (; !rs.eof(); rs.MoveNext())
        ids << rs.Field("vlid").toLongLong();
    // The row that was running is now offered together with the active one, while paused and
    // stopped rows are left out.
    EXPECT_EQ(ids, (QList<qint64>{active, running}));
    Q_UNUSED(paused);
    Q_UNUSED(stopped);

    const QDateTime when(QDate(2026, 12, 17), QTime(22, 7, 1));
    EXPECT_EQ(store::MarkRunning(*db, active), 1);
    EXPECT_EQ(store::SetLastRun(*db, active, when), 1);
    const auto row = db->Query("SELECT VLactive, VLlastrun FROM search WHERE VLid = ?", {active});
    EXPECT_EQ(row.Field(0).toInt(), 3);
    EXPECT_EQ(row.Field(1).toDateTime(), when);
    // An id that does not exist is no error; the count of 0 is how a caller learns of it.
    EXPECT_EQ(store::MarkRunning(*db, 9999), 0);
}

// A start the system had no thread for puts the row back as the pass read it, unless the row
// was changed since the pass marked it (Run Now, an editor's save): that change stays.
TEST(SearchTable, AnUnstartedRowGoesBackAsThePassFoundIt) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    const QDateTime pass(QDate(2026, 12, 17), QTime(22, 7, 1));
    const QDateTime earlier(QDate(2026, 12, 15), QTime(9, 30, 0));
    const struct {
        const char* row;
        // What the pass read before it marked the row, and so what has to come back.
        QVariant foundState, foundLastRun;
        QVariant stateAfterPass, lastRunAfterPass; // what the row holds when it is put back
        QVariant state, lastRun;                   // what it holds then
    } cases[] = {
        {"never run", 1, QVariant(), 3, pass, 1, QVariant()},
        {"run before", 1, earlier, 3, pass, 1, earlier},
        {"still running an earlier start", 3, earlier, 3, pass, 3, earlier},
        {"Run Now meanwhile", 1, earlier, 1, QVariant(), 1, QVariant()},
        {"started by a later pass", 1, earlier, 3, pass.addSecs(2), 3, pass.addSecs(2)},
    };
    // The row is first given the content it has at the moment of putting back. It is restored only
    // if it still has state 3 and the pass's own time. With state 1 and no last run, or with a
    // time two seconds later, somebody else has changed it and it stays.
    for (const auto& c : cases) {
        const qint64 id = Insert(*db, c.stateAfterPass);
        db->Execute("UPDATE search SET VLlastrun = ? WHERE VLid = ?", {c.lastRunAfterPass, id});
        store::PutBackUnstarted(*db, id, c.foundState, c.foundLastRun, pass);
        const auto row = db->Query("SELECT VLactive, VLlastrun FROM search WHERE VLid = ?", {id});
        EXPECT_EQ(row.Field(0).toInt(), c.state.toInt()) << c.row;
        // Null is compared on its own, because a value that is no date would turn into the same
        // invalid date as null does.
        EXPECT_EQ(row.Field(1).isNull(), c.lastRun.isNull()) << c.row;
        EXPECT_EQ(row.Field(1).toDateTime(), c.lastRun.toDateTime()) << c.row;
    }
}

TEST(SearchTable, GridQueryShowsHeadersAndTimeOfDay) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    // Quotes of both kinds in the address show that the value reaches the table and the grid
    // unchanged.
    const qint64 a = Insert(*db, 1, "it's \"quoted\"");
    Insert(*db, 0, "b");
    store::SetLastRun(*db, a, QDateTime(QDate(2026, 12, 17), QTime(13, 7, 0)));

    auto rs = db->Query(store::GridQuery(false));
    const QStringList expected = {"X", "ID", "Web Address", "Keyword", "T", "Frame",
                                  "Email Address", "Last Start", "S", "VLactive"};
    QStringList names;
    for (int i = 0; i < rs.FieldCount(); ++i)
        names << rs.FieldName(i);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Field(2).toString(), "it's \"quoted\"");
    // The grid shows only the time of day; the date is stored but does not appear.
    EXPECT_EQ(rs.Field(7).toString(), "1:07 PM");

    // The pieces are joined without a blank between them, so each must bring its own separator.
    const QString activeOnly = store::GridQuery(true) + store::GridActiveOnlyFilter();
    EXPECT_EQ(db->Query(activeOnly).RecordCount(), 1);
    // The argument of GridQuery also changes the name of the first column, from "X" to "O".
    EXPECT_EQ(db->Query(activeOnly).FieldName(0), "O");
    auto sorted = db->Query(store::GridQuery(false) + store::GridSortOrder(2) + store::GridDescending());
    // Descending by address puts "it's" before "b", the reverse of the alphabet.
    EXPECT_EQ(sorted.Field(2).toString(), "it's \"quoted\"");
    // These columns have no sort order. The empty text leaves the query valid and unsorted.
    for (int column : {-1, 0, 9, 10})
        EXPECT_EQ(store::GridSortOrder(column), "") << column;
}

TEST(SearchTable, GridSortReadsTextWithoutRegardToLetterCase) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    // One text for all five text columns; the interval and the last run in their own order.
    const struct {
        const char* text;
        int interval;
        QDateTime lastRun;
    } rows[] = {{"Sold out", 10, QDateTime(QDate(2026, 12, 1), QTime(8, 0))},
                {"apple", 100, QDateTime(QDate(2026, 11, 30), QTime(23, 0))},
                {"breaking", 9, QDateTime(QDate(2026, 12, 1), QTime(7, 0))}};
    // Rows get ids 1, 2 and 3 in the order of the list, and the expected results below are given
    // as these ids.
    for (const auto& r : rows)
        db->Execute("INSERT INTO search (VLURL, VLfind, VLmultiplier, VLemail, VLlaststatus,"
                    " VLinterval, VLlastrun) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {r.text, r.text, r.text, r.text, r.text, r.interval, r.lastRun});
    auto order = [&](int column, const QString& direction) {
        auto rs = db->Query(store::GridQuery(true) + store::GridSortOrder(column) + direction);
        QStringList ids;
        for (; !rs.eof(); rs.MoveNext())
            ids << rs.Field(1).toString();
        return ids;
    };
    // Ignoring case, the order is apple, breaking, Sold out, so 2, 3, 1. A comparison by character
    // code would put the capital S first.
    for (int textColumn : {2, 3, 5, 6, 8}) {
        EXPECT_EQ(order(textColumn, store::GridAscending()), (QStringList{"2", "3", "1"}))
            << textColumn;
        EXPECT_EQ(order(textColumn, store::GridDescending()), (QStringList{"1", "3", "2"}))
            << textColumn;
    }
    EXPECT_EQ(order(1, store::GridDescending()), (QStringList{"3", "2", "1"}));
    // Intervals sort as numbers: 9, 10, 100 gives 3, 1, 2, whereas as text "10" would come before
    // "9".
    EXPECT_EQ(order(4, store::GridAscending()), (QStringList{"3", "1", "2"}));
    // The full date counts, although only the time is shown: 30 November at 23:00 comes before
    // both rows of 1 December. By time of day alone the order would be 3, 1, 2.
    EXPECT_EQ(order(7, store::GridAscending()), (QStringList{"2", "3", "1"}));
}

TEST(SearchTable, GridSortReadsLettersBeyondAsciiWithoutRegardToCaseOrAccent) {
    testing_support::TempFolder f;
    auto db = store::Connect(ConnStr(f));
    // A letter with an accent sorts with its letter, and a capital one beside its small one;
    // the accent counts only between words that are otherwise the same.
    const QStringList texts = {"Zebra", "ärger", "Öl",     "Apfel",  "Écran",  "Ärger",
                               "auto",  "Oase",  "éclair", "eclair", "Straße", "strand"};
    // The same word goes into all five text columns, so one expected list serves each of them.
    for (const QString& t : texts)
        db->Execute("INSERT INTO search (VLURL, VLfind, VLmultiplier, VLemail, VLlaststatus)"
                    " VALUES (?, ?, ?, ?, ?)",
                    {t, t, t, t, t});
    // Words that differ only in case are equal: either may come first, so they are read small.
    const QStringList ascending = {"apfel", "ärger", "ärger", "auto",   "eclair", "éclair",
                                   "écran", "oase",  "öl",    "strand", "straße", "zebra"};
    // The exact reverse is expected, so the accent that decides between "eclair" and "éclair" must
    // turn round with the direction too.
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    auto order = [&](int column, const QString& direction) {
        auto rs = db->Query(store::GridQuery(true) + store::GridSortOrder(column) + direction);
        QStringList shown;
        // The sort column's number is also its place in the result, so the column that was sorted
        // is the one read back.
        for (; !rs.eof(); rs.MoveNext())
            shown << rs.Field(column).toString().toLower();
        return shown;
    };
    for (int textColumn : {2, 3, 5, 6, 8}) {
        EXPECT_EQ(order(textColumn, store::GridAscending()), ascending)
            << textColumn << ": "
            << order(textColumn, store::GridAscending()).join(" ").toStdString();
        EXPECT_EQ(order(textColumn, store::GridDescending()), descending) << textColumn;
    }
}
