/*
 * Reads and changes one row of `search` per call, picked by VLid through IdParameter.
 * ReadRunParams also demands an active row, while the other reads ignore VLactive and still answer
 * for an inactive one. No state is kept between calls; everything goes through the caller's
 * connection.
 */
#include "runtable.h"

namespace worker {

// Only the number test trims: " 42 " binds the number 42, but " 4a " binds as text with its
// blanks.
QVariant IdParameter(const QString& id) {
    bool ok = false;
    const qint64 n = id.trimmed().toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(id);
}

bool ReadRunParams(platform::db::Connection& db, const QString& id, SearchParams& out) {
    const platform::db::Recordset rs = db.Query(
        QStringLiteral("SELECT VLchkemail, VLchkrun, VLdeactivate, VLdelete, VLruntext,"
                       " VLchkunique, VLlastpos, VLlastline, VLfindtoggle, VLDN,"
                       " VLsearchtimeout, VLasie, VLUID, VLPWD, VLwhitespace, VLURL, VLfind,"
                       " VLignorecase, VLemail FROM search"
                       " WHERE VLid = ? AND (VLactive = 1 OR VLactive = 3)"),
        {IdParameter(id)});
    if (rs.eof())
        return false;
    int i = 0;
    // Takes the columns by position, so the assignments below must keep the order of the SELECT
    // list; a column added to one side only shifts all later values.
    auto next = [&] { return Param::Of(rs.Field(i++)); };
    out.VLchkemail = next();
    out.VLchkrun = next();
    out.VLdeactivate = next();
    out.VLdelete = next();
    out.VLruntext = next();
    out.VLchkunique = next();
    out.VLlastpos = next();
    out.VLlastline = next();
    out.VLfindtoggle = next();
    out.VLDN = next();
    out.VLsearchtimeout = next();
    // Kept as a plain bool, so a NULL here becomes false and can't be told from 0.
    out.VLasie = next().IsTrue();
    out.VLUID = next();
    out.VLPWD = next();
    out.VLwhitespace = next();
    out.VLURL = next();
    out.VLfind = next();
    out.VLignorecase = next();
    out.VLemail = next();
    return true;
}

bool UsesBrowser(platform::db::Connection& db, const QString& id) {
    const platform::db::Recordset rs =
        db.Query(QStringLiteral("SELECT VLasie FROM search WHERE VLid = ?"), {IdParameter(id)});
    return !rs.eof() && Param::Of(rs.Field(0)).IsTrue();
}

void ReadMailTemplate(platform::db::Connection& db, const QString& id, Param& templateName,
                      Param& subject) {
    const platform::db::Recordset rs = db.Query(
        QStringLiteral("SELECT VLemailtemplate, VLEmailSubject FROM search WHERE VLid = ?"),
        {IdParameter(id)});
    if (rs.eof())
        return;
    templateName = Param::Of(rs.Field(0));
    subject = Param::Of(rs.Field(1));
}

void WriteRemembered(platform::db::Connection& db, const QString& id, int pos,
                     const QString& line) {
    // One statement sets both values, so position and line stay a pair; an id without a row
    // changes nothing.
    db.Execute(QStringLiteral("UPDATE search SET VLlastpos = ?, VLlastline = ? WHERE VLid = ?"),
               {pos, line, IdParameter(id)});
}

void WriteStatus(platform::db::Connection& db, const QString& id, const QString& code) {
    db.Execute(QStringLiteral("UPDATE search SET VLlaststatus = ? WHERE VLid = ?"),
               {code, IdParameter(id)});
}

// Any state but 1 or 3 makes ReadRunParams return false for this row from then on.
void WriteActive(platform::db::Connection& db, const QString& id, int state) {
    db.Execute(QStringLiteral("UPDATE search SET VLactive = ? WHERE VLid = ?"),
               {state, IdParameter(id)});
}

void DeleteSearch(platform::db::Connection& db, const QString& id) {
    db.Execute(QStringLiteral("DELETE FROM search WHERE VLid = ?"), {IdParameter(id)});
}

} // namespace worker
