/*
 * Runs the database layer against real SQLite files, each fixture test in a temporary folder of
 * its own. The tests go from the connection string through opening, copying, statements and kept
 * handles to the final checkpoint and the SQL function Format. Where a test needs a rival for the
 * file, it opens a second handle with the plain sqlite3 calls, so that the rival shares none of
 * the wrapper's bookkeeping. Many checks compare file bytes or folder listings, because a failed
 * call must leave the disk as it was. Closing a Connection leaves its handle with the thread, so
 * tests that count files or handles also release the kept ones.
 */
#include "platform/db.h"

#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace platform::db;

namespace {

// A file that cannot be opened reads as empty, so comparing with known, non-empty bytes fails for
// a missing file too.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The path goes in unquoted, so it must hold no semicolon and no blanks at its ends: the parser
// would cut or trim it.
QString ConnectionTo(const QString& file) {
    return "Data Source=" + file;
}

// Two statements in one string, so Open has to run them all. The declared type DATETIME of d
// matters: it is what makes its text read back as a date-time.
const QString kSchema = QStringLiteral(
    "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT, n INTEGER, r REAL, "
    "b INTEGER, d DATETIME, blob BLOB);\n"
    "CREATE TABLE other (x TEXT)");

// Members are destroyed in reverse order, so conn_ goes before the folder that holds its file.
class Db : public ::testing::Test {
protected:
    QString file() const { return folder_.file("db.mdb"); }
    // Called again on a file that exists, this runs no schema; tests use it to reopen as well as
    // to create.
    void open() { conn_.Open(ConnectionTo(file()), kSchema); }

    testing_support::TempFolder folder_;
    Connection conn_;
};

// ---- connection string ----

struct SourceCase {
    const char* text;
    const char* source; // nullptr: an Error
};

TEST(ConnectionString, DataSourceIsFoundOrRefused) {
    // Keys match in any case, and blanks round keys and unquoted values are dropped. Quotes keep
    // blanks and semicolons, and a doubled quote inside them stands for one, so "say ""hi""" gives
    // say "hi". The last Data Source wins. A malformed part refuses the whole string, even when a
    // good Data Source follows it.
    const SourceCase cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/db.mdb;Persist Security Info=True",
         "/x/db.mdb"},
        {"data source = /x/a b.mdb ;", "/x/a b.mdb"},
        {"  DATA SOURCE=/x/y.mdb", "/x/y.mdb"},
        {"Data Source=\"/x/a;b=c.mdb\";Provider=P", "/x/a;b=c.mdb"},
        {"Data Source = \" /x/kept blanks \" ; Mode=1", " /x/kept blanks "},
        {"Data Source=\"say \"\"hi\"\"\"", "say \"hi\""},
        {";;Data Source=/a;;", "/a"},
        {"Data Source=/a;Data Source=/b", "/b"},
        {"Provider=P;Password=\"x;y\";Data Source=/c", "/c"},
        {"", nullptr},
        {"Provider=Microsoft.Jet.OLEDB.4.0", nullptr},
        {"Data Source=", nullptr},
        {"Data Source=  ;Provider=P", nullptr},
        {"Data Source=\"\"", nullptr},
        {"Data Source=\"/a", nullptr},
        {"Data Source=\"/a\" junk", nullptr},
        {"garbage;Data Source=/a", nullptr},
        {"=x;Data Source=/a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.source) {
            EXPECT_EQ(DataSourceOf(c.text), QString(c.source));
        } else {
            // A try block instead of EXPECT_THROW, because the message is checked too; ADD_FAILURE
            // lets the remaining cases run.
            try {
                DataSourceOf(c.text);
                ADD_FAILURE() << "no Error";
            } catch (const Error& e) {
                EXPECT_FALSE(QString(e.what()).isEmpty());
            }
        }
    }
}

TEST(ConnectionString, DefaultNamesDbMdbInTheProgramFolder) {
    const QString text = DefaultConnectionString("/opt/vantorel");
    EXPECT_EQ(text, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/opt/vantorel/db.mdb;"
                    "Persist Security Info=True");
    // The default text must survive the parser that Open relies on, not just look right.
    EXPECT_EQ(DataSourceOf(text), "/opt/vantorel/db.mdb");
}

// ---- opening ----

TEST_F(Db, NewFileGetsTheSchemaWalAndPrivateMode) {
    open();
    EXPECT_TRUE(conn_.IsOpen());
    // The names are listed because AUTOINCREMENT makes SQLite add a table of its own,
    // sqlite_sequence, which would raise the count to 3.
    Recordset rs = conn_.Query("SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                               "('t','other') ORDER BY name");
    ASSERT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Field(0).toString(), "other");
    EXPECT_EQ(conn_.Query("PRAGMA journal_mode").Field(0).toString(), "wal");
    EXPECT_EQ(QFile(file()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // An existing file is opened as it is: the schema is not run again.
    conn_.Execute("INSERT INTO other (x) VALUES (?)", {"kept"});
    conn_.Close();
    // This schema would fail if it ran, both because t exists and because a second schema run is
    // never wanted; an Open that returns shows it was skipped.
    conn_.Open(ConnectionTo(file()), "CREATE TABLE t (bad)");
    EXPECT_EQ(conn_.Query("SELECT x FROM other").Field("X").toString(), "kept");
}

TEST_F(Db, FailedSchemaLeavesNoFile) {
    // The first statement succeeds and the second fails on the name a, so the error comes when the
    // new file is already partly built.
    EXPECT_THROW(conn_.Open(ConnectionTo(file()), "CREATE TABLE a (x); CREATE TABLE a (y)"), Error);
    EXPECT_FALSE(conn_.IsOpen());
    // An empty listing covers side files such as a journal or a log as well as the database
    // itself.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(Db, MissingFolderThrowsAndCreatesNothing) {
    const QString path = folder_.path() + "/nowhere/db.mdb";
    try {
        conn_.Open(ConnectionTo(path), kSchema);
        FAIL() << "no Error";
    } catch (const Error& e) {
        EXPECT_EQ(QString(e.what()), "Could not find file '" + path + "'.");
    }
    EXPECT_FALSE(QDir(folder_.path() + "/nowhere").exists());
}

TEST_F(Db, FileThatIsNoDatabaseThrowsAndIsNotChanged) {
    // 34 bytes taken 200 times make 6800, more than the 100-byte header of an SQLite file, so it
    // is refused for what it holds and not for its length.
    const QByteArray text = QByteArray("This is a letter, not a database.\n").repeated(200);
    {
        // The inner scope closes the file, which flushes it, before open() reads it.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    try {
        open();
        FAIL() << "no Error";
    } catch (const Error& e) {
        EXPECT_EQ(QString(e.what()), "file is not a database");
    }
    EXPECT_EQ(ReadBytes(file()), text);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList({"db.mdb"}));
}

TEST_F(Db, LockedFileThrowsAfterTheBusyTimeoutAndIsNotChanged) {
    // A database in rollback mode held by a writer with BEGIN EXCLUSIVE, as another program
    // would hold it.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Read before the lock is taken: on Unix, closing any descriptor of a file drops the process's
    // record locks on it, and SQLite's locks are of that kind.
    const QByteArray before = ReadBytes(file());
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    try {
        open();
        ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
        // This is SQLite's own text for SQLITE_BUSY, so the wait ended in the lock error and not
        // in some other failure.
        EXPECT_EQ(QString(e.what()), "database is locked");
    }
    EXPECT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    // The holder's second row was rolled back, so any difference from the earlier bytes would come
    // from the failed open.
    EXPECT_EQ(ReadBytes(file()), before);
}

// ---- copy ----

namespace {

// A copy that cannot be made: its error names the reason, and the folder is left as it was.
struct CopyCase {
    const char* what;
    QString source;
    QString target;
    // Only a part of the message: it is searched for, not compared whole.
    const char* reason;
};

// The array is taken by reference so that N is deduced. The folder watched is that of the first
// source, so all sources and targets of one call must lie in it. Only names are compared; a caller
// that cares about the contents of an existing target checks them itself.
template <typename Copy, size_t N>
void ExpectEachFailsLeavingNothing(Copy copy, const CopyCase (&cases)[N]) {
    const QString folder = QFileInfo(cases[0].source).path();
    const QStringList before = QDir(folder).entryList(QDir::Files);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            copy(ConnectionTo(c.source), c.target);
            ADD_FAILURE() << "no Error";
        } catch (const Error& e) {
            EXPECT_TRUE(QString(e.what()).contains(c.reason)) << e.what();
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
    }
}

} // namespace

TEST_F(Db, CopyHoldsTheLoggedRowsIsPrivateAndLeavesNothingWhenItFails) {
    open();
    // conn_ stays open, so the row is still in the write-ahead log when the copy is made. A copy
    // of the main file's bytes alone could miss it.
    conn_.Execute("INSERT INTO other (x) VALUES ('in the log')");
    const QString copy = folder_.file("copy.mdb");
    CopyDatabase(ConnectionTo(file()), copy);
    EXPECT_EQ(QFile(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    Connection copied;
    copied.Open(ConnectionTo(copy));
    EXPECT_EQ(copied.Query("SELECT x FROM other").Field(0).toString(), "in the log");
    copied.Close();
    // Close leaves the copy's handle with the thread. Releasing it lets SQLite clear away the
    // copy's side files before the helper takes its first listing; a later change would look like
    // a leftover.
    ReleaseKeptHandles();

    {
        QFile f(folder_.file("letter.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("This is a letter, not a database.\n");
    }
    // The missing source also guards against SQLite's habit of creating a file it is asked to
    // open: missing.mdb would then turn up in the listing.
    const CopyCase cases[] = {
        {"missing database", folder_.file("missing.mdb"), folder_.file("a.mdb"),
         "unable to open database file"},
        {"no database", folder_.file("letter.mdb"), folder_.file("a.mdb"),
         "file is not a database"},
        {"target there", file(), copy, "copy.mdb"},
    };
    ExpectEachFailsLeavingNothing(CopyDatabase, cases);
}

TEST_F(Db, FileCopyIsTheBytesOnDiskIsPrivateAndLeavesNothingWhenItFails) {
    QByteArray letter("This is a letter, not a database.\n");
    letter += QByteArray(100000, '\xa5'); // more than one read's worth
    {
        QFile f(folder_.file("letter.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(letter);
    }
    const QString copy = folder_.file("copy.mdb");
    // Unlike CopyDatabase, this takes a source that is no database, since it copies bytes without
    // needing to understand them.
    CopyDatabaseFile(ConnectionTo(folder_.file("letter.mdb")), copy);
    EXPECT_EQ(ReadBytes(copy), letter);
    EXPECT_EQ(QFile(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    const CopyCase cases[] = {
        {"missing database", folder_.file("missing.mdb"), folder_.file("a.mdb"),
         "No such file or directory"},
        {"target there", folder_.file("letter.mdb"), copy, "copy.mdb"},
    };
    ExpectEachFailsLeavingNothing(CopyDatabaseFile, cases);
    // The helper sees only file names, so this shows that the refused copy did not overwrite the
    // target.
    EXPECT_EQ(ReadBytes(copy), letter);
}

// Only a file SQLite cannot read goes byte for byte: a database that SQLite reads, or one held
// locked by a writer, may have pages changing under a raw read, and the copy would be torn. Such
// a file is refused and nothing is left.
TEST_F(Db, FileCopyRefusesADatabaseSQLiteReadsOrThatIsLocked) {
    // The program's database, live: a connection with a row still in its write-ahead log.
    open();
    conn_.Execute("INSERT INTO other (x) VALUES ('in the log')");
    // A database in rollback mode held by a writer with BEGIN EXCLUSIVE, as another program
    // would hold it.
    const QString locked = folder_.file("locked.mdb");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(locked).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder,
                           "CREATE TABLE t (x); INSERT INTO t VALUES (1); "
                           "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The two refusals have different grounds: the lock keeps SQLite from finding out whether it
    // can read the first file, while it can read the second.
    const CopyCase cases[] = {
        {"locked database", locked, folder_.file("a.mdb"), "database is locked"},
        {"live database", file(), folder_.file("b.mdb"), "SQLite reads the database"},
    };
    ExpectEachFailsLeavingNothing(CopyDatabaseFile, cases);
    // Ended only after the helper is done: the first case needs the lock, and the rollback may
    // remove a journal that the listings count.
    EXPECT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
}

// ---- statements ----

TEST_F(Db, ParametersRoundTripAsTheirTypes) {
    open();
    // Quotes, a semicolon and a comment mark would break or end the statement if the value were
    // pasted into the SQL instead of bound.
    const QString nasty = "O'Brien said \"hi\"; DROP TABLE t; --";
    const QDateTime when(QDate(2024, 3, 5), QTime(13, 7, 9));
    // The length is given because the first byte is zero, at which a plain C string would end.
    const QByteArray bytes("\0\1\2\xff", 4);
    // 1234567890123 does not fit in 32 bits, so a value cut short on the way in or out would show.
    EXPECT_EQ(conn_.Execute("INSERT INTO t (s, n, r, b, d, blob) VALUES (?, ?, ?, ?, ?, ?)",
                            {nasty, 1234567890123LL, 2.5, true, when, bytes}),
              1);
    EXPECT_EQ(conn_.Execute("INSERT INTO t (s, n, r, b, d, blob) VALUES (?, ?, ?, ?, ?, ?)",
                            {QVariant(), QVariant(), QVariant(), false, QDateTime(), QVariant()}),
              1);
    EXPECT_EQ(conn_.Execute("INSERT INTO t (s) VALUES (?)", {QString()}), 1);

    // The column kind gives the type as stored: d lies in the file as text and becomes a QDateTime
    // only when read.
    Recordset rs =
        conn_.Query("SELECT s, n, r, b, d, blob, typeof(d) AS kind FROM t WHERE s = ?", {nasty});
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Field("S").toString(), nasty);
    EXPECT_EQ(rs.Field("n").typeId(), QMetaType::LongLong);
    EXPECT_EQ(rs.Field("n").toLongLong(), 1234567890123LL);
    EXPECT_EQ(rs.Field("r").typeId(), QMetaType::Double);
    EXPECT_EQ(rs.Field("r").toDouble(), 2.5);
    EXPECT_EQ(rs.Field("b").toLongLong(), 1);
    EXPECT_EQ(rs.Field("d").typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rs.Field("d").toDateTime(), when);
    EXPECT_EQ(rs.Field("kind").toString(), "text");
    EXPECT_EQ(rs.Field("blob").toByteArray(), bytes);
    // The cast result has no declared column type, so the stored text comes through without being
    // turned into a date-time.
    EXPECT_EQ(conn_.Query("SELECT CAST(d AS TEXT) FROM t WHERE s = ?", {nasty}).Field(0),
              "2024-03-05 13:07:09");

    // Finds just the second row: the third was given a null QString, which is stored as empty text
    // and is not NULL.
    rs = conn_.Query("SELECT s, n, r, b, d, blob FROM t WHERE s IS NULL");
    ASSERT_EQ(rs.RecordCount(), 1);
    for (const char* name : {"s", "n", "r", "d", "blob"})
        EXPECT_FALSE(rs.Field(name).isValid()) << name;
    EXPECT_EQ(rs.Field("b").toLongLong(), 0);

    // A null QString is Qt's empty text, stored as "", not NULL.
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM t WHERE s = ''").Field(0).toLongLong(), 1);

    // A DATETIME column whose text is no date-time still reads as its text.
    conn_.Execute("INSERT INTO t (s, d) VALUES ('odd', ?)", {"sometime"});
    EXPECT_EQ(conn_.Query("SELECT d FROM t WHERE s = 'odd'").Field(0), QVariant("sometime"));
}

TEST_F(Db, QueryKeepingSomeColumnsReadsThemAsTheWholeRowDoes) {
    open();
    const QDateTime first(QDate(2024, 3, 5), QTime(13, 7, 9));
    const QDateTime second(QDate(2024, 3, 5), QTime(13, 7, 10));
    // Rows that repeat a value, one that differs only at its end, texts and date-times alike.
    const QVariantList rows[] = {{"Minutes", first}, {"Minutes", first}, {"Minutes", second},
                                 {"Minute", "sometime"}, {QVariant(), QVariant()},
                                 {"Minutes", first}};
    for (const QVariantList& row : rows)
        conn_.Execute("INSERT INTO t (s, n, d) VALUES (?, 7, ?)", row);

    Recordset whole = conn_.Query("SELECT * FROM t ORDER BY id");
    // The names are given in another order and case than the table's. The fields still follow the
    // table, so id is 0, s is 1 and d is 2.
    Recordset some = conn_.Query("SELECT * FROM t ORDER BY id", {}, {"D", "s", "id"});
    ASSERT_EQ(some.RecordCount(), whole.RecordCount());
    EXPECT_EQ(some.FieldCount(), 3);
    EXPECT_EQ(some.FieldName(0), "id");
    // Both recordsets move in step; the equal counts asserted above let the end of one stand for
    // the end of both.
    for (; !whole.eof(); whole.MoveNext(), some.MoveNext()) {
        for (const char* name : {"id", "s", "d"}) {
            EXPECT_EQ(some.Field(name), whole.Field(name)) << name;
            EXPECT_EQ(some.Field(name).typeId(), whole.Field(name).typeId()) << name;
        }
        // A column left out is not in the recordset.
        EXPECT_THROW(some.Field("n"), Error);
    }
    // Goes back from the end of the recordset. Two moves from row 0 reach row 2, which holds the
    // later time, and one more reaches the Minute row.
    some.MoveFirst();
    EXPECT_EQ(some.Field("d").toDateTime(), first);
    some.MoveNext();
    some.MoveNext();
    EXPECT_EQ(some.Field("d").toDateTime(), second);
    some.MoveNext();
    EXPECT_EQ(some.Field("s"), QVariant("Minute"));
    EXPECT_EQ(some.Field("d"), QVariant("sometime"));
}

TEST_F(Db, ManyRowsAndLongValuesReadBackWhole) {
    // Enough rows and bytes that the recordset's room grows many times, with a value far
    // longer than all before it, empty texts and blobs, and nulls in between.
    open();
    // Row 300 carries the long value. As 300 % 5 is 0, it is neither one of the null rows
    // (remainder 4) nor one of the empty ones (remainder 3).
    const auto text = [](int i) {
        return i == 300 ? QString(5000, QLatin1Char('x')) : QStringLiteral("row %1").arg(i);
    };
    // The length runs from 0 to 6, so every seventh row, such as 0, 7 and 14, has an empty blob.
    const auto blob = [](int i) { return QByteArray(i % 7, char(i)); };
    // One transaction for all the inserts spares 600 separate commits.
    conn_.Execute("BEGIN");
    for (int i = 0; i < 600; ++i)
        conn_.Execute("INSERT INTO t (s, n, r, blob) VALUES (?, ?, ?, ?)",
                      {i % 5 == 4 ? QVariant() : QVariant(i % 5 == 3 ? QString("") : text(i)), i,
                       i + 0.5, blob(i)});
    conn_.Execute("COMMIT");

    Recordset rs = conn_.Query("SELECT * FROM t ORDER BY id", {}, {"s", "blob", "n", "r"});
    ASSERT_EQ(rs.RecordCount(), 600);
    // The kept columns stand in table order, s, n, r, blob, whatever order they were asked for in.
    // A column left out gives -1 here, whereas Field throws for it.
    EXPECT_EQ(rs.FieldIndex("n"), 1);
    EXPECT_EQ(rs.FieldIndex("BLOB"), 3);
    EXPECT_EQ(rs.FieldIndex("d"), -1);
    for (int i = 0; !rs.eof(); rs.MoveNext(), ++i) {
        const QVariant s = rs.Field(rs.FieldIndex("s"));
        if (i % 5 == 4)
            EXPECT_FALSE(s.isValid()) << i;
        else
            EXPECT_EQ(s.toString(), i % 5 == 3 ? QString("") : text(i)) << i;
        EXPECT_EQ(rs.Field("n").toLongLong(), i);
        EXPECT_EQ(rs.Field("r").toDouble(), i + 0.5);
        EXPECT_EQ(rs.Field("blob").toByteArray(), blob(i)) << i;
    }
}

TEST_F(Db, RecordsAffectedCountsOnlyTheStatement) {
    open();
    for (const char* s : {"a", "b", "c"})
        EXPECT_EQ(conn_.Execute("INSERT INTO t (s, n) VALUES (?, 1)", {s}), 1);
    EXPECT_EQ(conn_.Execute("UPDATE t SET n = 2 WHERE s <> ?", {"a"}), 2);
    EXPECT_EQ(conn_.Execute("UPDATE t SET n = 3 WHERE s = ?", {"none"}), 0);
    EXPECT_EQ(conn_.Execute("SELECT * FROM t"), 0);
    EXPECT_EQ(conn_.Execute("DELETE FROM t"), 3);
    // SQLite's change counter still stands at 3 from the DELETE, as CREATE TABLE does not touch
    // it. The 0 shows that Execute does not pass on an old count.
    EXPECT_EQ(conn_.Execute("CREATE TABLE more (x)"), 0);
}

TEST_F(Db, FaultsThrowWithTheDatabaseDescription) {
    // Must come before open(): the fixture's connection starts out closed.
    EXPECT_THROW(conn_.Execute("SELECT 1"), Error) << "closed";
    open();
    // Too few and too many parameters are both refused, and so is a second statement, which is not
    // silently dropped.
    struct Case {
        const char* sql;
        QVariantList params;
        const char* text; // part of the description
    } cases[] = {
        {"SELEKT 1", {}, "syntax error"},
        {"SELECT * FROM missing", {}, "no such table: missing"},
        {"SELECT ?", {}, "1 parameters but 0"},
        {"SELECT 1", {1}, "0 parameters but 1"},
        {"SELECT 1; SELECT 2", {}, "one statement"},
        {"INSERT INTO t (id) VALUES (1), (1)", {}, "UNIQUE constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            conn_.Execute(c.sql, c.params);
            ADD_FAILURE() << "no Error";
        } catch (const Error& e) {
            EXPECT_TRUE(QString(e.what()).contains(c.text)) << e.what();
        }
    }
    Recordset rs = conn_.Query("SELECT 1 AS One");
    EXPECT_THROW(rs.Field("two"), Error);
    // The row has one field, so index 1 is out of range. Past the end even the valid index 0
    // throws.
    EXPECT_THROW(rs.Field(1), Error);
    rs.MoveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_THROW(rs.Field(0), Error);
}

TEST_F(Db, WritersOnManyThreadsWaitInsteadOfFailing) {
    open();
    constexpr int kThreads = 6;
    constexpr int kRows = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                // Each thread has a connection of its own. The file was made by open() before the
                // threads started, so none of them runs the schema.
                Connection c;
                c.Open(ConnectionTo(file()), kSchema);
                for (int i = 0; i < kRows; ++i) {
                    c.Execute("INSERT INTO t (s, n) VALUES (?, ?)", {QString::number(t), i});
                    // A read between the writes makes each thread switch between reading and
                    // writing while the others hold the log.
                    c.Query("SELECT count(*) FROM t");
                }
            } catch (const Error& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    // 6 threads with 40 rows each make 240; a smaller count would mean a lost insert that raised
    // no error.
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM t").Field(0).toLongLong(), kThreads * kRows);
}

// ---- handles kept by their thread ----

TEST_F(Db, CloseKeepsTheHandleForTheNextOpenOnItsThreadOnly) {
    open();
    sqlite3* first = conn_.raw();
    conn_.Execute("INSERT INTO other (x) VALUES ('a')");
    conn_.Close();
    EXPECT_FALSE(conn_.IsOpen());
    EXPECT_THROW(conn_.Execute("SELECT 1"), Error);

    // The next Open on this thread takes it again; one opened meanwhile gets its own.
    Connection second;
    second.Open(ConnectionTo(file()));
    // Equal pointers show that the handle was handed over and not closed and opened again.
    EXPECT_EQ(second.raw(), first);
    conn_.Open(ConnectionTo(file()));
    // Both handles are open at this moment, so different addresses do mean different handles;
    // after a close, an address could be used again.
    EXPECT_NE(conn_.raw(), first);
    EXPECT_EQ(conn_.Query("SELECT x FROM other").Field(0).toString(), "a");

    // Another thread never gets this thread's handles; its own end with it.
    const int before = OpenHandles();
    std::thread([&] {
        Connection c;
        c.Open(ConnectionTo(file()));
        EXPECT_NE(c.raw(), first);
        EXPECT_NE(c.raw(), conn_.raw());
        c.Close();
        EXPECT_EQ(KeptHandles(), 1);
        // The closed connection's handle still counts as open, because the thread keeps it.
        EXPECT_EQ(OpenHandles(), before + 1);
    }).join();
    // Back to the old count after the join: the thread's end closed the handle it had kept.
    EXPECT_EQ(OpenHandles(), before);

    // A handle closed on another thread than its own is closed for good.
    std::thread([&] { second.Close(); }).join();
    EXPECT_EQ(OpenHandles(), before - 1);
}

TEST_F(Db, KeptHandleRollsBackAndFollowsThePathsFile) {
    open();
    // Closed in the middle of a transaction. If the kept handle were reused without a rollback,
    // the next user would see the unfinished row and go on inside that transaction.
    conn_.Execute("BEGIN");
    conn_.Execute("INSERT INTO other (x) VALUES ('left open')");
    conn_.Close();
    open();
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM other").Field(0).toInt(), 0);
    conn_.Execute("INSERT INTO other (x) VALUES ('old file')");
    conn_.Close();

    // The path names a new file: it is opened afresh, and the kept handle of the old one goes.
    ASSERT_TRUE(QFile::rename(file(), folder_.file("old.mdb")));
    open();
    // The row 'old file' went away with the renamed file; a count of 1 would mean that the kept
    // handle was used by path alone.
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM other").Field(0).toInt(), 0);
    conn_.Close();

    // A path that names no database any more fails as it always did.
    for (const char* f : {"db.mdb", "db.mdb-wal", "db.mdb-shm"})
        QFile::remove(folder_.file(f));
    // The path now names a folder, so a fresh open has to fail, and a handle kept from before must
    // not hide that.
    ASSERT_TRUE(QDir(folder_.path()).mkdir("db.mdb"));
    EXPECT_THROW(conn_.Open(ConnectionTo(file())), Error);
    EXPECT_FALSE(conn_.IsOpen());
    ReleaseKeptHandles();
    EXPECT_EQ(KeptHandles(), 0);
}

// ---- the final checkpoint, before the process ends with its connections open ----

namespace {

// A connection of its own, as another thread or program would have, that waits at most a moment.
sqlite3* OtherConnection(const QString& file) {
    sqlite3* db = nullptr;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. The caller closes the handle.
    EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 100);
    return db;
}

// The rows of table other in a copy of the database file alone, as a user copies it.
int RowsInACopyOfTheFile(const QString& file, const QString& copy) {
    // The log is left behind on purpose, so rows that are only there are not counted. QFile::copy
    // does not overwrite, so each call needs a new target name.
    EXPECT_TRUE(QFile::copy(file, copy));
    Connection copied;
    copied.Open(ConnectionTo(copy));
    return copied.Query("SELECT count(*) FROM other").Field(0).toInt();
}

} // namespace

TEST_F(Db, FinalCheckpointEmptiesTheLogAndHoldsLaterWritersOff) {
    open();
    for (int i = 0; i < 20; ++i)
        conn_.Execute("INSERT INTO other (x) VALUES (?)", {QString(500, QChar('x'))});
    ASSERT_GT(QFileInfo(file() + "-wal").size(), 0);
    // Connections that stay open, as the searches' threads keep theirs.
    sqlite3* other = OtherConnection(file());
    // sqlite3_open puts off reading the file until it is needed; this query makes the connection
    // really join the database. It runs to its end, so no read is left under way to hold up the
    // checkpoint.
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM other", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        FinalCheckpoint written(ConnectionTo(file()), std::chrono::seconds(2));
        EXPECT_TRUE(written.holding());
        // Size 0 means that the log was cut to nothing, beyond having its pages written back.
        EXPECT_EQ(QFileInfo(file() + "-wal").size(), 0);
        EXPECT_EQ(RowsInACopyOfTheFile(file(), folder_.file("copy.mdb")), 20);
        // The other connection waits its 100 ms and then gets SQLITE_BUSY, because the hold lasts
        // as long as the object does.
        EXPECT_EQ(sqlite3_exec(other, "INSERT INTO other (x) VALUES ('late')", nullptr, nullptr,
                               nullptr),
                  SQLITE_BUSY);
        EXPECT_EQ(QFileInfo(file() + "-wal").size(), 0);
    }
    // Once it is gone (in a test: the process goes on) the others write again.
    EXPECT_EQ(
        sqlite3_exec(other, "INSERT INTO other (x) VALUES ('late')", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM other").Field(0).toInt(), 21);
}

TEST_F(Db, FinalCheckpointPastAStatementUnderWayWritesBackWhatItCanAndHoldsNothing) {
    struct UnderWay {
        const char* what;
        const char* sql;
    };
    // Both leave a transaction open. The first holds the write lock; the second holds a read
    // snapshot, which lasts until COMMIT even though its SELECT has finished.
    const UnderWay cases[] = {
        {"a write", "BEGIN IMMEDIATE; INSERT INTO other (x) VALUES ('unfinished');"},
        {"a read", "BEGIN; SELECT count(*) FROM other;"},
    };
    open();
    int copies = 0;
    for (const UnderWay& c : cases) {
        SCOPED_TRACE(c.what);
        conn_.Execute("INSERT INTO other (x) VALUES ('done')");
        // Counted before the other transaction starts. The first round gives 1; the second gives
        // 3, as the 'unfinished' row of the first has been committed by then.
        const int done = conn_.Query("SELECT count(*) FROM other").Field(0).toInt();
        sqlite3* other = OtherConnection(file());
        ASSERT_EQ(sqlite3_exec(other, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        {
            FinalCheckpoint written(ConnectionTo(file()), std::chrono::milliseconds(300));
            EXPECT_FALSE(written.holding());
            // The committed rows are in the file itself, the unfinished one is not.
            const QString copy = folder_.file(QString("copy%1.mdb").arg(++copies));
            EXPECT_EQ(RowsInACopyOfTheFile(file(), copy), done);
        }
        // The checkpoint must not have spoiled the transaction it met: it can still commit.
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    }
    EXPECT_EQ(conn_.Query("SELECT count(*) FROM other WHERE x = 'unfinished'").Field(0).toInt(),
              1);
    EXPECT_EQ(conn_.Query("PRAGMA integrity_check").Field(0).toString(), "ok");
}

TEST_F(Db, FinalCheckpointMakesNoFileAndLeavesOneThatIsNoDatabaseAsItIs) {
    const QByteArray letter("This is a letter, not a database.\n");
    // The text also stands where SQLite looks for the log, since opening the database could
    // otherwise reset or delete a log it finds invalid.
    for (const char* name : {"letter.mdb", "letter.mdb-wal"}) {
        QFile f(folder_.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(letter);
    }
    for (const char* name : {"missing.mdb", "letter.mdb"}) {
        FinalCheckpoint written(ConnectionTo(folder_.file(name)), std::chrono::seconds(1));
        EXPECT_FALSE(written.holding()) << name;
    }
    // The pattern also catches side files such as missing.mdb-wal.
    EXPECT_EQ(QDir(folder_.path()).entryList({"missing*"}, QDir::Files), QStringList());
    EXPECT_EQ(ReadBytes(folder_.file("letter.mdb")), letter);
    EXPECT_EQ(ReadBytes(folder_.file("letter.mdb-wal")), letter);
}

// ---- Format ----

TEST_F(Db, FormatGivesTheTimeOfDay) {
    open();
    // Hours run on a 12-hour clock when the pattern has an AM/PM mark, so 0:05 gives 12:05 AM.
    // Seconds are cut and not rounded: 11:59:59 stays 11:59. The letters mm mean minutes after the
    // hour but the month in yyyy-mm-dd, while nn gives minutes. A value that is no date-time comes
    // back as its text.
    struct Case {
        QVariant value;
        const char* pattern;
        QVariant expected; // invalid: NULL
    } cases[] = {
        {QDateTime(QDate(2024, 1, 2), QTime(0, 5)), "h:mm AMPM", "12:05 AM"},
        {QDateTime(QDate(2024, 1, 2), QTime(13, 7)), "h:mm AMPM", "1:07 PM"},
        {QDateTime(QDate(2024, 1, 2), QTime(12, 0)), "h:mm AMPM", "12:00 PM"},
        {QDateTime(QDate(2024, 1, 2), QTime(11, 59, 59)), "h:mm AMPM", "11:59 AM"},
        {QDateTime(QDate(2024, 1, 2), QTime(23, 9)), "h:mm AMPM", "11:09 PM"},
        {QDateTime(QDate(2024, 1, 2), QTime(9, 30)), "h:mm am/pm", "9:30 am"},
        {QDateTime(QDate(2024, 1, 2), QTime(21, 4, 5)), "hh:nn:ss", "21:04:05"},
        {QDateTime(QDate(2024, 1, 2), QTime(21, 4)), "yyyy-mm-dd", "2024-01-02"},
        {"2024-06-30 07:45:00", "h:mm AMPM", "7:45 AM"},
        {"not a time", "h:mm AMPM", "not a time"},
        {42, "h:mm AMPM", "42"},
        {QVariant(), "h:mm AMPM", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " / " + c.pattern);
        // The direct call returns text, so a null value can only show as empty; through SQL below
        // it stays NULL.
        EXPECT_EQ(Format(c.value, c.pattern), c.expected.toString());
        // The same through SQL, where a date-time arrives as its text.
        const QVariant fromSql = conn_.Query("SELECT Format(?, ?)", {c.value, c.pattern}).Field(0);
        EXPECT_EQ(fromSql, c.expected);
    }
    // From a DATETIME column, as the list of searches reads it.
    conn_.Execute("INSERT INTO t (d) VALUES (?)", {QDateTime(QDate(2024, 1, 2), QTime(0, 5))});
    conn_.Execute("INSERT INTO t (d) VALUES (NULL)");
    Recordset rs = conn_.Query("SELECT format(d, 'h:mm AMPM') AS hm FROM t ORDER BY id");
    EXPECT_EQ(rs.Field("hm"), QVariant("12:05 AM"));
    rs.MoveNext();
    EXPECT_FALSE(rs.Field("hm").isValid());
}

} // namespace
