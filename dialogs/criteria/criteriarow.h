#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>

#include <exception>
#include <optional>

// The editor's statements on the table `search`: read one row, save the 23 columns, the
// resets, and the stored addresses its address box offers. Every value is a bound parameter.
// Each call opens its own connection and closes it; failures throw platform::db::Error (and
// platform::StoreError when the password cannot be protected).
namespace criteria {

// The columns the editor reads, in the order it reads them.
const QStringList& ReadColumns();
// The columns it writes, in the order it writes them.
const QStringList& SavedColumns();

// The row whose VLid is id, column name to value (NULL an invalid QVariant); nothing when there
// is no such row.
std::optional<QVariantHash> ReadCriteriaRow(const QString& connectionString, qint64 id);

struct SaveRequest {
    qint64 id = 0;              // 0: a new search, inserted
    QVariantList values;        // one per SavedColumns(), VLPWD in clear text
    bool clearInstance = false; // forget the remembered instance; else clear the last run
};

// Inserts or updates the row (the password stored protected), then on the same connection
// either forgets the remembered instance or clears the last run of the row with the id.
// False, with nothing written, when the row to update no longer exists.
bool SaveCriteria(const QString& connectionString, const SaveRequest& request);

// The found/not-found switch: the row is paused and its last run and remembered instance go.
void ResetFoundToggle(const QString& connectionString, qint64 id);

// The distinct addresses of the stored searches, for the address box's completion.
QStringList StoredAddresses(const QString& connectionString);

// A whole decimal number, blanks around it allowed; no sign, no decimal point. The editor's
// and the wizard's rule for the interval and the time-out.
bool IsWholeNumber(const QString& text);

// An interval the editor and the wizard store: a whole number (as above) that the scheduler
// reads, so the search runs.
bool IsStorableInterval(const QString& text);

// The error number a message shows with a failure's description: the database's generic
// provider failure, or a failed call for anything else. The editor's and the wizard's.
int ErrorNumber(const std::exception& e);

} // namespace criteria
