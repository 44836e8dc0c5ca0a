#pragma once
#include "platform/db.h"

#include <QDateTime>
#include <QString>
#include <memory>

// The table `search`: one row per search. Every statement binds its values as parameters.
namespace store {

// States of VLactive.
enum SearchState { Paused = 0, Active = 1, Stopped = 2, Running = 3 };

// The intervals the scheduler reads (VLinterval in the 16-bit range). A search stored with any
// other is never started, so the dialogs store none.
inline constexpr qint64 kMinInterval = -32768;
inline constexpr qint64 kMaxInterval = 32767;
constexpr bool IsReadableInterval(qint64 interval) {
    return interval >= kMinInterval && interval <= kMaxInterval;
}

// The statements that make the table in a new database file.
QString SearchTableSchema();

// Opens a connection with the connection string; a missing database file is made with the
// table. Throws platform::db::Error.
std::unique_ptr<platform::db::Connection> Connect(const QString& connectionString);

// Start-up: every row left running is active again. Returns the rows changed.
int ResetRunningSearches(platform::db::Connection& db);

// Scheduler: all columns of the rows in state 1 or 3; the recordset keeps the five the pass
// reads (VLid, VLinterval, VLmultiplier, VLlastrun, VLactive).
platform::db::Recordset SchedulableSearches(platform::db::Connection& db);
int MarkRunning(platform::db::Connection& db, qint64 id);
int SetLastRun(platform::db::Connection& db, qint64 id, const QDateTime& when);
// A start the system had no thread for: the row gets back the state and last run the pass read,
// so that it is due again at the next pass. Only a row still as the pass left it (running, with
// the pass's start time) is changed; one that was changed meanwhile keeps that change.
int PutBackUnstarted(platform::db::Connection& db, qint64 id, const QVariant& foundState,
                     const QVariant& foundLastRun, const QDateTime& startedAt);

// The grid query is joined from fixed texts only, never from the user's: the SELECT of the ten
// grid columns (header "X", or "O" after a header click, for column 0), then the window's
// filter, order and direction, each empty or one of the texts below.
QString GridQuery(bool headerO);
// Only the rows in state 1 or 3.
QString GridActiveOnlyFilter();
// The order by the source column of grid column 1 to 8, text without regard to letter case;
// empty for any other column.
QString GridSortOrder(int gridColumn);
QString GridAscending();  // " ASC"
QString GridDescending(); // " DESC"

// The grid's commands. Each target id is a parameter of its own; ids that match no row change
// nothing. The counts are the rows changed.
int DeleteSearches(platform::db::Connection& db, const QVariantList& ids);
// Paused copies of the rows, without credentials, last run, status or remembered instance.
int DuplicateSearches(platform::db::Connection& db, const QVariantList& ids);
int PauseSearches(platform::db::Connection& db, const QVariantList& ids); // 1 -> 0
int StartSearches(platform::db::Connection& db, const QVariantList& ids); // 0, 2 -> 1
// Active and due at once, whatever the state.
int RunSearchesNow(platform::db::Connection& db, const QVariantList& ids);
// Forgets the reported instance and the status; then, separately, the last run.
int ClearRememberedInstance(platform::db::Connection& db, const QVariantList& ids);
int ClearLastRun(platform::db::Connection& db, const QVariantList& ids);
// VLURL of the rows.
platform::db::Recordset SearchAddresses(platform::db::Connection& db, const QVariantList& ids);
// VLactive and VLURL of one row.
platform::db::Recordset SearchStateAndAddress(platform::db::Connection& db, const QVariant& id);
// The state toggle of a row that is not running: VLactive of the row when it is not 3 (no
// record otherwise), and the update to the new state, which again spares a running row.
platform::db::Recordset ToggleableState(platform::db::Connection& db, const QVariant& id);
int SetToggledState(platform::db::Connection& db, const QVariant& id, int state);

} // namespace store
