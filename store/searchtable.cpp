#include "searchtable.h"

#include <QStringList>

namespace store {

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

std::unique_ptr<platform::db::Connection> Connect(const QString& connectionString) {
    auto db = std::make_unique<platform::db::Connection>();
    db->Open(connectionString, SearchTableSchema());
    return db;
}

int ResetRunningSearches(platform::db::Connection& db) {
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLactive = ?"),
                      {int(Active), int(Running)});
}

platform::db::Recordset SchedulableSearches(platform::db::Connection& db) {
    return db.Query(QStringLiteral("SELECT * FROM search WHERE VLactive = ? OR VLactive = ?"),
                    {int(Active), int(Running)});
}

int MarkRunning(platform::db::Connection& db, qint64 id) {
    return db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLid = ?"),
                      {int(Running), id});
}

int SetLastRun(platform::db::Connection& db, qint64 id, const QDateTime& when) {
    return db.Execute(QStringLiteral("UPDATE search SET VLlastrun = ? WHERE VLid = ?"),
                      {when, id});
}

QString GridQuery(bool headerO, bool activeOnly, const QString& orderColumn,
                  const QString& direction) {
    static const QStringList sortable = {
        QStringLiteral("VLid"),      QStringLiteral("VLURL"),        QStringLiteral("VLfind"),
        QStringLiteral("VLinterval"), QStringLiteral("VLmultiplier"), QStringLiteral("VLemail"),
        QStringLiteral("VLlastrun"), QStringLiteral("VLlaststatus")};
    QString sql = QStringLiteral(
                      "SELECT VLempty AS \"%1\", VLid AS \"ID\", VLURL AS \"Web Address\","
                      " VLfind AS \"Keyword\", VLinterval AS \"T\", VLmultiplier AS \"Frame\","
                      " VLemail AS \"Email Address\","
                      " Format(VLlastrun, 'h:mm AMPM') AS \"Last Start\","
                      " VLlaststatus AS \"S\", VLactive FROM search")
                      .arg(headerO ? QStringLiteral("O") : QStringLiteral("X"));
    // Filter and order come only from the fixed texts here, never from the user.
    if (activeOnly)
        sql += QStringLiteral(" WHERE VLactive = 1 OR VLactive = 3");
    if (sortable.contains(orderColumn) &&
        (direction == QLatin1String("ASC") || direction == QLatin1String("DESC")))
        sql += QStringLiteral(" ORDER BY %1 %2").arg(orderColumn, direction);
    return sql;
}

} // namespace store
