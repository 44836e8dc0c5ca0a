#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <chrono>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::db {

// The database file, and the "-wal" and "-shm" files beside it, are opened only here and only
// through SQLite. On Linux closing any descriptor of a file drops every lock the process holds
// on it, SQLite's too; the next outside client (the sqlite3 shell, TLBHO) would then delete the
// log files that this process still writes to. A copy is made with CopyDatabase, or for a file
// SQLite cannot read with CopyDatabaseFile, whose child process reads it. (Open makes a
// missing database file with an exclusive create whose descriptor it closes at once, while the
// new file is still empty.)

// Every failure of the layer: opening, a statement, a read. what() is the description that
// messages and log lines show.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The connection string names the database file with "Data Source=" (ADO style:
// "key=value" pairs separated by ";", keys without regard to case, other keys ignored).
// Throws Error when the string has no Data Source or cannot be parsed.
QString DataSourceOf(const QString& connectionString);

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<folder>/db.mdb;Persist Security Info=True"
QString DefaultConnectionString(const QString& programFolder);

// The rows of a query, read whole when it runs, so the connection can go on or close.
// Date-time columns (declared DATETIME) read back as QDateTime, NULL as an invalid QVariant.
// A value is kept as the database gave it and converted only when it is read: a pass over
// thousands of rows reads a few values of each.
class Recordset {
public:
    bool eof() const { return pos_ >= rowCount_; }
    void MoveFirst() { pos_ = 0; }
    void MoveNext() { ++pos_; }
    int RecordCount() const { return rowCount_; }
    int FieldCount() const { return names_.size(); }
    QString FieldName(int i) const { return names_.value(i); }
    // Field of the current row by index or by name (without regard to case). Throws Error
    // past the end or for an unknown name.
    QVariant Field(int i) const;
    QVariant Field(const QString& name) const;
    // The index Field(name) reads, or -1 for an unknown name: a pass over many rows looks a
    // name up once.
    int FieldIndex(const QString& name) const;

private:
    friend class Connection;
    // A value as read: its SQLite type, the number (a real's bits) or where its bytes lie.
    struct Cell {
        int type = 0;
        int size = 0;
        qint64 value = 0;
    };
    // The last text a column converted, and what it gave: rows often repeat a value (the
    // searches one pass started share their last run), and a repeat costs no conversion.
    struct Converted {
        qsizetype at = -1;
        int size = 0;
        QVariant value;
    };
    QStringList names_;
    QVector<bool> dateTime_;
    QVector<Cell> cells_; // row after row, FieldCount() cells each
    QByteArray bytes_;    // the texts and blobs of all cells
    mutable QVector<Converted> converted_;
    int rowCount_ = 0;
    int pos_ = 0;
};

// One connection to the database file. Values reach the database only as bound parameters.
// A missing file (in an existing folder) is created with schemaWhenNew run on it. Every
// connection uses WAL and a busy timeout, and has the SQL function Format(value, pattern).
//
// Opening is costly (the file, its header, the schema), and the program opens and closes many
// short connections. So Close keeps the handle on its thread, and the next Open of the same
// file on that thread takes it again, with its prepared statements. A kept handle has no
// transaction open (Close rolls one back, as closing does). It is kept only while the path
// still names the file it has open; it ends with its thread, or when the thread keeps too many.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Throws Error (nothing is changed) when the folder is missing, the file is not a database
    // or stays locked past the busy timeout. schemaWhenNew runs as one transaction.
    void Open(const QString& connectionString, const QString& schemaWhenNew = {});
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Runs one statement; returns the number of records affected.
    int Execute(const QString& sql, const QVariantList& params = {});
    Recordset Query(const QString& sql, const QVariantList& params = {});
    // The same statement, keeping only the named columns of its rows (names without regard to
    // case; the others are not copied and cannot be read from the rows).
    Recordset Query(const QString& sql, const QVariantList& params, const QStringList& keep);

    sqlite3* raw() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    // Prepared statements by their text, reused while the connection is open.
    QHash<QString, sqlite3_stmt*> statements_;
    // The file the handle has open, and the thread it may go back to on Close.
    QString path_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    const void* keeper_ = nullptr;
};

// Handles kept on the calling thread, and closing them.
int KeptHandles();
// Database handles open in the process, kept ones included.
int OpenHandles();
void ReleaseKeptHandles();

// For a process that ends without closing its connections (the threads that hold them are not
// waited for): the rows written last would stay in the log beside the database file ("-wal"),
// outside the file that users copy to keep their searches. It writes the log back into the file
// and empties it, then holds the database's write lock while it lives, so that a connection of
// any thread or process that writes after it waits (the lock goes with the process). It waits at
// most `wait` for statements under way on other connections; when they do not end in time, what
// can be written back without them is, the log keeps the rest for the next open of the file to
// take, and nothing is held. A missing file is not made; a file that is no database is left as
// it is.
class FinalCheckpoint {
public:
    FinalCheckpoint(const QString& connectionString, std::chrono::milliseconds wait);
    ~FinalCheckpoint();
    FinalCheckpoint(const FinalCheckpoint&) = delete;
    FinalCheckpoint& operator=(const FinalCheckpoint&) = delete;

    // The log was emptied and no connection can write to it while this lives.
    bool holding() const { return holding_; }

private:
    sqlite3* db_ = nullptr;
    bool holding_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

// Writes a copy of the database that the connection string names to target, a new file
// (mode 0600), through SQLite's online backup: the database as one moment saw it, rows still in
// its write-ahead log included, page by page (damaged pages too). The database is neither made
// nor changed. Throws Error when it cannot be read or the copy cannot be written; no copy is
// left then.
void CopyDatabase(const QString& connectionString, const QString& target);

// Writes the database file as it lies on disk, byte for byte, to target, a new file (mode 0600):
// for a file that SQLite cannot read (not a database, or damaged), which CopyDatabase refuses.
// The rows in the write-ahead log are not in it. The file is read by a child process, so the
// locks of this process's connections stay as they are. Throws Error when SQLite reads the file
// or finds it locked or fails on it otherwise (a raw copy of a database in use could be torn),
// when the file cannot be read or the copy cannot be written; no copy is left then.
void CopyDatabaseFile(const QString& connectionString, const QString& target);

// Opens in the process so far: of a new handle, and of one kept by its thread (benchmarks).
struct OpenCounts {
    qint64 fresh = 0;
    qint64 kept = 0;
};
OpenCounts OpensSoFar();

using StatementCache = QHash<QString, sqlite3_stmt*>;

// Busy timeout of every connection, in milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

// Text form of date-time values in the file: local time "YYYY-MM-DD HH:MM:SS".
QString DateTimeText(const QDateTime& value);

// Every connection also knows the collation LETTERS, for text as people read a list: by its
// letters without regard to case, an accented letter with its base letter ("Ärger" beside
// "ärger" and before "Zebra"); accents count only between texts whose letters are the same,
// case never.

// The layer's Format(value, pattern) for the patterns the program uses ("h:mm AMPM").
QString Format(const QVariant& value, const QString& pattern);

} // namespace platform::db
