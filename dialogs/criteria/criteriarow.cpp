/*
 * Turns the editor's values into statements on the table `search` and rows back into values. The
 * two column lists drive the SQL: the read builds its SELECT and its hash from one, the save
 * builds its SET list or INSERT from the other, so saved values meet their columns by position
 * alone. Each database function connects, runs its statements and closes, and the functions share
 * nothing but the constant lists. The number checks at the end touch no database.
 */
#include "criteriarow.h"

#include "platform/db.h"
#include "platform/userstore.h"
#include "store/searchtable.h"

namespace criteria {

// These names become both the SELECT list and the keys of the returned hash. VLid, VLlastrun,
// VLlastpos and VLlastline are read but absent from SavedColumns(), while VLcolor is saved but not
// read.
const QStringList& ReadColumns() {
    static const QStringList columns = {QStringLiteral("VLid"),
                                        QStringLiteral("VLignorecase"),
                                        QStringLiteral("VLURL"),
                                        QStringLiteral("VLfind"),
                                        QStringLiteral("VLinterval"),
                                        QStringLiteral("VLmultiplier"),
                                        QStringLiteral("VLemail"),
                                        QStringLiteral("VLactive"),
                                        QStringLiteral("VLdeactivate"),
                                        QStringLiteral("VLdelete"),
                                        QStringLiteral("VLchkrun"),
                                        QStringLiteral("VLchkemail"),
                                        QStringLiteral("VLemailtemplate"),
                                        QStringLiteral("VLruntext"),
                                        QStringLiteral("VLlastrun"),
                                        QStringLiteral("VLchkunique"),
                                        QStringLiteral("VLlastpos"),
                                        QStringLiteral("VLlastline"),
                                        QStringLiteral("VLfindtoggle"),
                                        QStringLiteral("VLEmailSubject"),
                                        QStringLiteral("VLDN"),
                                        QStringLiteral("VLsearchtimeout"),
                                        QStringLiteral("VLasie"),
                                        QStringLiteral("VLUID"),
                                        QStringLiteral("VLPWD"),
                                        QStringLiteral("VLwhitespace")};
    return columns;
}

// This order is a contract with SaveRequest::values: a name put in the middle shifts each later
// value into the wrong column unless the code that fills the values changes with it.
const QStringList& SavedColumns() {
    static const QStringList columns = {
        QStringLiteral("VLignorecase"), QStringLiteral("VLURL"),
        QStringLiteral("VLfind"),       QStringLiteral("VLemail"),
        QStringLiteral("VLactive"),     QStringLiteral("VLinterval"),
        QStringLiteral("VLmultiplier"), QStringLiteral("VLdeactivate"),
        QStringLiteral("VLdelete"),     QStringLiteral("VLchkrun"),
        QStringLiteral("VLchkemail"),   QStringLiteral("VLemailtemplate"),
        QStringLiteral("VLruntext"),    QStringLiteral("VLchkunique"),
        QStringLiteral("VLfindtoggle"), QStringLiteral("VLEmailSubject"),
        QStringLiteral("VLDN"),         QStringLiteral("VLsearchtimeout"),
        QStringLiteral("VLasie"),       QStringLiteral("VLUID"),
        QStringLiteral("VLPWD"),        QStringLiteral("VLwhitespace"),
        QStringLiteral("VLcolor")};
    return columns;
}

std::optional<QVariantHash> ReadCriteriaRow(const QString& connectionString, qint64 id) {
    auto db = store::Connect(connectionString);
    const platform::db::Recordset rs =
        db->Query(QStringLiteral("SELECT ") + ReadColumns().join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM search WHERE VLid = ?"),
                  {id});
    // The rows are read after this close, so the recordset must hold them itself and not fetch
    // through the connection.
    db->Close();
    if (rs.eof())
        return std::nullopt;
    QVariantHash row;
    // VLPWD goes into the hash as stored, still protected, whereas SaveRequest carries it in clear
    // text.
    for (const QString& column : ReadColumns())
        row.insert(column, rs.Field(column));
    return row;
}

bool SaveCriteria(const QString& connectionString, const SaveRequest& request) {
    const QStringList& columns = SavedColumns();
    // Checked in debug builds only; the positional match below depends on it.
    Q_ASSERT(request.values.size() == columns.size());
    QVariantList values = request.values;
    const qsizetype pwd = columns.indexOf(QStringLiteral("VLPWD"));
    // Protecting the password before connecting means a failure here leaves no connection open and
    // nothing written.
    values[pwd] = platform::Protect(values.at(pwd).toString());

    auto db = store::Connect(connectionString);
    if (request.id != 0) {
        QStringList sets;
        for (const QString& column : columns)
            sets << column + QStringLiteral(" = ?");
        // The id goes last because the WHERE mark follows the 23 SET marks: it is the 24th value.
        values << request.id;
        // A search deleted since the editor read it matches no row.
        if (db->Execute(QStringLiteral("UPDATE search SET ") + sets.join(QStringLiteral(", ")) +
                            QStringLiteral(" WHERE VLid = ?"),
                        values) == 0) {
            db->Close();
            // Leaving here skips the second statement as well, which is what lets false mean that
            // nothing was written.
            return false;
        }
    } else {
        const QStringList marks(columns.size(), QStringLiteral("?"));
        // VLid is not among the columns, so the table has to supply it, and the new id is not read
        // back.
        db->Execute(QStringLiteral("INSERT INTO search (") + columns.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
                        QStringLiteral(")"),
                    values);
    }
    // A new search has id 0 here, so this touches no row.
    if (request.clearInstance)
        db->Execute(
            QStringLiteral("UPDATE search SET VLlastpos = NULL, VLlastline = NULL WHERE VLid = ?"),
            {request.id});
    else
        db->Execute(QStringLiteral("UPDATE search SET VLlastrun = NULL WHERE VLid = ?"),
                    {request.id});
    db->Close();
    return true;
}

void ResetFoundToggle(const QString& connectionString, qint64 id) {
    auto db = store::Connect(connectionString);
    db->Execute(QStringLiteral("UPDATE search SET VLlastpos = NULL, VLlastrun = NULL,"
                               " VLlastline = NULL, VLactive = ? WHERE VLid = ?"),
                {int(store::Paused), id});
    db->Close();
}

// Null and empty addresses are filtered out in the SQL, so no blank entry reaches the list.
QStringList StoredAddresses(const QString& connectionString) {
    auto db = store::Connect(connectionString);
    platform::db::Recordset rs =
        db->Query(QStringLiteral("SELECT DISTINCT VLURL FROM search WHERE VLURL IS NOT NULL AND "
                                 "VLURL <> '' ORDER BY VLURL"));
    db->Close();
    QStringList addresses;
    for (rs.MoveFirst(); !rs.eof(); rs.MoveNext())
        addresses << rs.Field(0).toString();
    return addresses;
}

bool IsWholeNumber(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return false;
    // Compared with '0' to '9' because QChar::isDigit also accepts the digits of other scripts. "
    // 15 " passes; "-5", "1.5" and "" do not.
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool IsStorableInterval(const QString& text) {
    if (!IsWholeNumber(text))
        return false;
    bool ok = false;
    // IsWholeNumber sets no limit on length: twenty nines pass it but overflow 64 bits, and then
    // ok turns false.
    const qlonglong interval = text.trimmed().toLongLong(&ok);
    return ok && store::IsReadableInterval(interval);
}

int ErrorNumber(const std::exception& e) {
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so other
    // exceptions fall through to 5.
    if (dynamic_cast<const platform::db::Error*>(&e))
        return -2147467259;
    return 5;
}

} // namespace criteria
