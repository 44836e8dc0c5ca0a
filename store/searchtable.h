#pragma once
#include "platform/db.h"

#include <QDateTime>
#include <QString>
#include <memory>

// The table `search`: one row per search. Every statement binds its values as parameters.
namespace store {

// States of VLactive.
enum SearchState { Paused = 0, Active = 1, Stopped = 2, Running = 3 };

// The statements that make the table in a new database file.
QString SearchTableSchema();

// Opens a connection with the connection string; a missing database file is made with the
// table. Throws platform::db::Error.
std::unique_ptr<platform::db::Connection> Connect(const QString& connectionString);

// Start-up: every row left running is active again. Returns the rows changed.
int ResetRunningSearches(platform::db::Connection& db);

// Scheduler: all columns of the rows in state 1 or 3.
platform::db::Recordset SchedulableSearches(platform::db::Connection& db);
int MarkRunning(platform::db::Connection& db, qint64 id);
int SetLastRun(platform::db::Connection& db, qint64 id, const QDateTime& when);

// The grid query: the ten grid columns, header "X" (or "O" after a header click) for column 0,
// optionally only rows in state 1 or 3, optionally ordered. orderColumn must be one of the
// sortable column names and direction "ASC" or "DESC"; anything else gives no order.
QString GridQuery(bool headerO, bool activeOnly, const QString& orderColumn = {},
                  const QString& direction = {});

} // namespace store
