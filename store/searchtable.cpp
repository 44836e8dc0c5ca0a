/*
 * Holds the SQL for the table of searches and runs it on the connection the caller passes in.
 * VLactive carries a row's state between the scheduler's statements, the grid's commands and the
 * toggle, and several updates test it in their WHERE so that they spare rows in another state.
 * Commands on several rows share one pattern: an empty id list returns before any SQL, IdIn writes
 * the placeholders, and the values are bound in the order of the question marks. The grid
 * functions only return pieces of text, to be joined as SELECT, filter, order, direction.
 */
#include "searchtable.h"

#include <QStringList>

namespace store {

// AUTOINCREMENT keeps the id of a deleted row from being given out again, so an id still held
// elsewhere can't come to mean a newer search. Columns without NOT NULL may hold NULL, which an =
// test never matches.
QString SearchTableSchema() {
    // Yes/No columns are integers 0/1 (any non-zero reads true); date-times are local time text.
    return QStringLiteral(
        "CREATE TABLE search ("
        " VLid INTEGER PRIMARY KEY AUTOINCREMENT,"
        " VLURL TEXT, VLfind TEXT, VLinterval INTEGER, VLmultiplier TEXT, VLactive INTEGER,"
        " VLlastrun DATETIME, VLlaststatus TEXT, VLlastpos INTEGER, VLlastline TEXT,"
        " VLsearchtimeout INTEGER, VLemail TEXT, VLemailtemplate TEXT, VLEmailSubject TEXT,"
        " VLruntext TEXT, VLUID TEXT, VLPWD TEXT, VLcolor INTEGER, VLempty TEXT,"
        " VLignorecase INTEGER NOT NULL DEFAULT 0, VLfindtoggle INTEGER NOT NULL DEFAULT 0,"
        " VLwhitespace INTEGER NOT NULL DEFAULT 0, VLchkunique INTEGER NOT NULL DEFAULT 0,"
        " VLasie INTEGER NOT NULL DEFAULT 0, VLchkemail INTEGER NOT NULL DEFAULT 0,"
        " VLDN INTEGER NOT NULL DEFAULT 0, VLchkrun INTEGER NOT NULL DEFAULT 0,"
        " VLdeactivate INTEGER NOT NULL DEFAULT 0, VLdelete INTEGER NOT NULL DEFAULT 0);");
}

// If Open throws, the unique_ptr frees the connection and the caller gets the exception.
std::unique_ptr<platform::db::Connection> Connect(const QString& connectionString) {
    auto db = std::make_unique<platform::db::Connection>();
    db->Open(connectionString, SearchTableSchema());
    return db;
}

// Run this before any worker starts: it can't tell a live run from one left over, and sets both
// back to 1.
int ResetRunningSearches(platform::db::Connection& db) {
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLactive = ?"),
                      {int(Active), int(Running)});
}

platform::db::Recordset SchedulableSearches(platform::db::Connection& db) {
    // A further column that the scheduler's pass is to read must be added to this list, even
    // though the statement selects all of them.
    static const QStringList kPassColumns = {QStringLiteral("VLid"), QStringLiteral("VLinterval"),
                                             QStringLiteral("VLmultiplier"),
                                             QStringLiteral("VLlastrun"),
                                             QStringLiteral("VLactive")};
    return db.Query(QStringLiteral("SELECT * FROM search WHERE VLactive = ? OR VLactive = ?"),
                    {int(Active), int(Running)}, kPassColumns);
}

int MarkRunning(platform::db::Connection& db, qint64 id) {
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLid = ?"),
                      {int(Running), id});
}

// PutBackUnstarted finds the row by comparing this time for equality, so it must be given the same
// value.
int SetLastRun(platform::db::Connection& db, qint64 id, const QDateTime& when) {
    return db.Execute(QStringLiteral("UPDATE search SET VLlastrun = ? WHERE VLid = ?"),
                      {when, id});
}

int PutBackUnstarted(platform::db::Connection& db, qint64 id, const QVariant& foundState,
                     const QVariant& foundLastRun, const QDateTime& startedAt) {
    // Example: the pass found state 1 and wrote 3 with its start time. If the row still holds
    // both, it returns to 1 with its earlier last run and the result is 1. If the user has paused
    // it meanwhile, its state is 0, nothing matches and the result is 0.
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ?, VLlastrun = ?"
                                     " WHERE VLid = ? AND VLactive = ? AND VLlastrun = ?"),
                      {foundState, foundLastRun, id, int(Running), startedAt});
}

QString GridQuery(bool headerO) {
    // GridSortOrder relies on the order of these columns: its column 1 is VLid and its column 8
    // VLlaststatus. A column inserted here shifts both of its arrays.
    return QStringLiteral("SELECT VLempty AS \"%1\", VLid AS \"ID\", VLURL AS \"Web Address\","
                          " VLfind AS \"Keyword\", VLinterval AS \"T\", VLmultiplier AS \"Frame\","
                          " VLemail AS \"Email Address\","
                          " Format(VLlastrun, 'h:mm AMPM') AS \"Last Start\","
                          " VLlaststatus AS \"S\", VLactive FROM search")
        .arg(headerO ? QStringLiteral("O") : QStringLiteral("X"));
}

// The numbers are Active and Running, written out because this text carries no parameters. The
// leading blank lets it follow the SELECT directly.
QString GridActiveOnlyFilter() { return QStringLiteral(" WHERE VLactive = 1 OR VLactive = 3"); }

// Column 3 gives " ORDER BY VLfind COLLATE LETTERS". Column 7 sorts by the stored VLlastrun, not
// by the time text shown, where "10:05 AM" would come before "9:30 AM". LETTERS is not one of
// SQLite's built-in collations, so the connection has to provide it.
QString GridSortOrder(int gridColumn) {
    static const char* const sources[] = {"VLid",         "VLURL",   "VLfind",    "VLinterval",
                                          "VLmultiplier", "VLemail", "VLlastrun", "VLlaststatus"};
    // Text is sorted as people read a list, without regard to letter case, accented letters
    // with their own (SQLite would compare bytes, so "Sold out" came before "apple" and "Ärger"
    // after "Zebra"); numbers and dates keep their own order.
    static const bool text[] = {false, true, true, false, true, true, false, true};
    // This test guards the array index below. When it returns the empty text, no direction may be
    // added either, because " ASC" without ORDER BY is not valid SQL.
    if (gridColumn < 1 || gridColumn > 8)
        return {};
    return QStringLiteral(" ORDER BY ") + QLatin1String(sources[gridColumn - 1]) +
           (text[gridColumn - 1] ? QStringLiteral(" COLLATE LETTERS") : QString());
}

QString GridAscending() { return QStringLiteral(" ASC"); }

QString GridDescending() { return QStringLiteral(" DESC"); }

namespace {

// "VLid IN (?,?,?)": one placeholder per id.
QString IdIn(const QVariantList& ids) {
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("VLid IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The head holds the values whose question marks stand before the id list. Pausing ids 4 and 9
// binds 0, 1, 4, 9: new state, required state, then the ids.
QVariantList Join(QVariantList head, const QVariantList& tail) {
    head += tail;
    return head;
}

} // namespace

int DeleteSearches(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    return db.Execute(QStringLiteral("DELETE FROM search WHERE ") + IdIn(ids), ids);
}

int DuplicateSearches(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    // The same list names the target and the source columns, so the two can't get out of step. A
    // column added to the table must be added here too, or copies get its default or NULL.
    const QString copied = QStringLiteral(
        "VLignorecase, VLURL, VLfind, VLinterval, VLmultiplier, VLemail, VLdeactivate, VLdelete,"
        " VLchkrun, VLchkemail, VLemailtemplate, VLruntext, VLchkunique, VLfindtoggle,"
        " VLEmailSubject, VLDN, VLsearchtimeout, VLasie, VLwhitespace");
    // VLactive comes last in both column lists, and its question mark precedes those of the ids,
    // so Paused is bound first. ORDER BY inserts the copies in the order of their originals.
    return db.Execute(QStringLiteral("INSERT INTO search (") + copied +
                          QStringLiteral(", VLactive) SELECT ") + copied +
                          QStringLiteral(", ? FROM search WHERE ") + IdIn(ids) +
                          QStringLiteral(" ORDER BY VLid"),
                      Join({int(Paused)}, ids));
}

// Rows that are running or stopped are left alone and not counted.
int PauseSearches(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLactive = ? AND ") +
                          IdIn(ids),
                      Join({int(Paused), int(Active)}, ids));
}

int StartSearches(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    // The parentheses are needed: AND binds tighter than OR, so without them every paused row in
    // the table would start, whatever its id.
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ?"
                                     " WHERE (VLactive = ? OR VLactive = ?) AND ") +
                          IdIn(ids),
                      Join({int(Active), int(Paused), int(Stopped)}, ids));
}

int RunSearchesNow(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    // State and last run change in one statement, so the scheduler can't see one without the
    // other. A running row also goes back to 1, after which PutBackUnstarted no longer matches it.
    return db.Execute(QStringLiteral("UPDATE search SET VLlastrun = NULL, VLactive = ? WHERE ") +
                          IdIn(ids),
                      Join({int(Active)}, ids));
}

int ClearRememberedInstance(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    return db.Execute(QStringLiteral("UPDATE search SET VLlastpos = NULL, VLlastline = NULL,"
                                     " VLlaststatus = NULL WHERE ") +
                          IdIn(ids),
                      ids);
}

int ClearLastRun(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return 0;
    return db.Execute(QStringLiteral("UPDATE search SET VLlastrun = NULL WHERE ") + IdIn(ids), ids);
}

// Rows come back in no promised order, and ids without a row are left out, so results can't be
// paired with ids by position.
platform::db::Recordset SearchAddresses(platform::db::Connection& db, const QVariantList& ids) {
    if (ids.isEmpty())
        return {};
    return db.Query(QStringLiteral("SELECT VLURL FROM search WHERE ") + IdIn(ids), ids);
}

platform::db::Recordset SearchStateAndAddress(platform::db::Connection& db, const QVariant& id) {
    return db.Query(QStringLiteral("SELECT VLactive, VLURL FROM search WHERE VLid = ?"), {id});
}

platform::db::Recordset ToggleableState(platform::db::Connection& db, const QVariant& id) {
    // IS NOT keeps a row whose state is NULL: it is not running, so it may be started.
    return db.Query(
        QStringLiteral("SELECT VLactive FROM search WHERE VLid = ? AND VLactive IS NOT ?"),
        {id, int(Running)});
}

int SetToggledState(platform::db::Connection& db, const QVariant& id, int state) {
    // The state is tested again because the scheduler may have marked the row running since
    // ToggleableState read it. The result is then 0.
    return db.Execute(
        QStringLiteral("UPDATE search SET VLactive = ? WHERE VLid = ? AND VLactive IS NOT ?"),
        {state, id, int(Running)});
}

} // namespace store
