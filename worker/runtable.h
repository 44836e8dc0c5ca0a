#pragma once
#include "platform/db.h"
#include "worker/searchparams.h"

#include <QString>
#include <QVariant>

// The statements of one run on the table `search`; every value is a bound parameter.
namespace worker {

// The search id as the statements bind it: a number when the text is one.
QVariant IdParameter(const QString& id);

// Reads the 19 run parameters of the row with this id while its VLactive is 1 or 3; false
// (parameters untouched) when there is no such row. Throws platform::db::Error.
bool ReadRunParams(platform::db::Connection& db, const QString& id, SearchParams& out);

// True when the row with this id runs in browser mode (VLasie, read as a run reads it).
// Throws platform::db::Error.
bool UsesBrowser(platform::db::Connection& db, const QString& id);

// Reads the row's e-mail template name and subject; both stay Empty when there is no row.
// Throws platform::db::Error.
void ReadMailTemplate(platform::db::Connection& db, const QString& id, Param& templateName,
                      Param& subject);

void WriteRemembered(platform::db::Connection& db, const QString& id, int pos, const QString& line);
void WriteStatus(platform::db::Connection& db, const QString& id, const QString& code);
void WriteActive(platform::db::Connection& db, const QString& id, int state);
void DeleteSearch(platform::db::Connection& db, const QString& id);

} // namespace worker
