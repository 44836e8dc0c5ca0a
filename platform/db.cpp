#include "db.h"

#include "apartment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::db {
namespace {

[[noreturn]] void Fail(const QString& text) {
    throw Error(text.toStdString());
}
[[noreturn]] void Fail(sqlite3* db) {
    throw Error(sqlite3_errmsg(db));
}

// Owns a prepared statement.
// A statement in use; it goes back to its connection's cache (reset, so it holds no lock)
// or is finalised when it was not cached.
constexpr int kStatementCacheSize = 64;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool cached = false;
    ~Statement() {
        if (cached) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        } else {
            sqlite3_finalize(stmt);
        }
    }
};

// Reads "yyyy-MM-dd HH:mm:ss" (or with "T", or the date alone) by hand: the scheduler reads
// every row's last run at each pass, and Qt's general parser costs far more.
QDateTime ParseDateTime(const QString& text) {
    const auto number = [&text](int at, int digits, int& out) {
        out = 0;
        for (int i = at; i < at + digits; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            out = out * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (text.size() != 10 && text.size() != 19)
        return {};
    if (!number(0, 4, y) || text.at(4) != QLatin1Char('-') || !number(5, 2, mo) ||
        text.at(7) != QLatin1Char('-') || !number(8, 2, d))
        return {};
    if (text.size() == 19 &&
        ((text.at(10) != QLatin1Char(' ') && text.at(10) != QLatin1Char('T')) ||
         !number(11, 2, h) || text.at(13) != QLatin1Char(':') || !number(14, 2, mi) ||
         text.at(16) != QLatin1Char(':') || !number(17, 2, sec)))
        return {};
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

void Bind(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& value) {
    int rc = SQLITE_OK;
    const int type = value.typeId();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case QMetaType::QString: {
        // A null QString is what Qt code writes for "": it is bound as an empty text, not NULL.
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                             : sqlite3_bind_blob(stmt, index, bytes.constData(), bytes.size(),
                                                 SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Bool:
        rc = sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        rc = sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QDateTime when =
            type == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
        if (!when.isValid()) {
            rc = sqlite3_bind_null(stmt, index);
            break;
        }
        const QByteArray text = DateTimeText(when).toUtf8();
        rc = sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        break;
    }
    default:
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (value.canConvert<QString>()) {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else {
            Fail(QStringLiteral("Parameter %1 has a type that cannot be stored: %2")
                     .arg(index)
                     .arg(QString::fromLatin1(value.typeName())));
        }
    }
    if (rc != SQLITE_OK)
        Fail(db);
}

// Prepares exactly one statement and binds its parameters.
void PrepareNew(sqlite3* db, const QString& sql, Statement& s);

void Prepare(sqlite3* db, StatementCache& cache, const QString& sql, const QVariantList& params,
             Statement& s) {
    if (!db)
        Fail(QStringLiteral("Operation is not allowed when the object is closed."));
    if (sqlite3_stmt* known = cache.value(sql)) {
        s.stmt = known;
        s.cached = true;
    } else {
        PrepareNew(db, sql, s);
        if (cache.size() >= kStatementCacheSize) {
            for (sqlite3_stmt* old : std::as_const(cache))
                sqlite3_finalize(old);
            cache.clear();
        }
        cache.insert(sql, s.stmt);
        s.cached = true;
    }
    const int wanted = sqlite3_bind_parameter_count(s.stmt);
    if (wanted != params.size())
        Fail(QStringLiteral("The command has %1 parameters but %2 values were given.")
                 .arg(wanted)
                 .arg(params.size()));
    for (int i = 0; i < wanted; ++i)
        Bind(db, s.stmt, i + 1, params[i]);
}

void PrepareNew(sqlite3* db, const QString& sql, Statement& s) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), text.size(), &s.stmt, &tail) != SQLITE_OK)
        Fail(db);
    if (!s.stmt)
        Fail(QStringLiteral("The command text is empty."));
    const QByteArray rest = QByteArray(tail, text.constData() + text.size() - tail).trimmed();
    if (!rest.isEmpty() && rest != ";")
        Fail(QStringLiteral("Only one statement can run at a time."));
}

// SQL: Format(value, pattern).
void FormatFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto text = [](sqlite3_value* v) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(data, sqlite3_value_bytes(v));
    };
    const QString value = text(argv[0]);
    QVariant arg = value;
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const QDateTime when = ParseDateTime(value);
        if (when.isValid())
            arg = when;
    }
    const QByteArray result = Format(arg, text(argv[1])).toUtf8();
    sqlite3_result_text(ctx, result.constData(), result.size(), SQLITE_TRANSIENT);
}

// SQL: COLLATE LETTERS (see db.h).

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || end - p < extra)
        return lead;
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return lead;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

// The letter a code point is read as: its base letter (an accent's canonical decomposition
// taken apart), case folded; 0 for an accent that stands alone (text stored decomposed).
char32_t ComputeBaseLetter(char32_t c) {
    if (QChar::category(c) == QChar::Mark_NonSpacing)
        return 0;
    while (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            break;
        const char32_t first = parts.at(0).isHighSurrogate() && parts.size() > 1
                                   ? QChar::surrogateToUcs4(parts.at(0), parts.at(1))
                                   : parts.at(0).unicode();
        if (first == c)
            break;
        c = first;
    }
    return QChar::toCaseFolded(c);
}

// The letters of the Latin, Greek and Cyrillic blocks once, the rest as they come.
char32_t BaseLetter(char32_t c) {
    static constexpr char32_t kTableSize = 0x500;
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t(kTableSize);
        for (char32_t i = 0; i < kTableSize; ++i)
            t[i] = ComputeBaseLetter(i);
        return t;
    }();
    return c < kTableSize ? table[c] : ComputeBaseLetter(c);
}

// Compares by the letters alone, then, when they are the same, by the case-folded code points
// (so accents count, but not case).
int LettersCollation(void*, int size1, const void* text1, int size2, const void* text2) {
    const auto* a = static_cast<const unsigned char*>(text1);
    const auto* b = static_cast<const unsigned char*>(text2);
    const unsigned char* const aEnd = a + size1;
    const unsigned char* const bEnd = b + size2;
    // Plain ASCII on both sides is read byte by byte, as NOCASE does.
    const auto lower = [](unsigned char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch + 32) : ch;
    };
    while (a < aEnd && b < bEnd && *a < 0x80 && *b < 0x80) {
        const unsigned char x = lower(*a), y = lower(*b);
        if (x != y)
            return x < y ? -1 : 1;
        ++a;
        ++b;
    }
    if (a == aEnd || b == bEnd)
        return (a == aEnd ? 0 : 1) - (b == bEnd ? 0 : 1);

    // The rest holds other letters: first by their base letters, skipping lone accents.
    const unsigned char* const aRest = a;
    const unsigned char* const bRest = b;
    for (;;) {
        char32_t x = 0, y = 0;
        while (x == 0 && a < aEnd)
            x = BaseLetter(NextCodePoint(a, aEnd));
        while (y == 0 && b < bEnd)
            y = BaseLetter(NextCodePoint(b, bEnd));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break; // both ended
    }
    // The same letters: the accents decide.
    a = aRest;
    b = bRest;
    while (a < aEnd && b < bEnd) {
        const char32_t x = QChar::toCaseFolded(NextCodePoint(a, aEnd));
        const char32_t y = QChar::toCaseFolded(NextCodePoint(b, bEnd));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return (a == aEnd ? 0 : 1) - (b == bEnd ? 0 : 1);
}

// Formats a date-time with the tokens of the program's patterns: yyyy yy mm m dd d (date),
// hh h (hour), nn n (minute; also mm m right after an hour), ss s, AMPM AM/PM am/pm. With
// AMPM the hour runs 1 to 12.
QString FormatDateTime(const QDateTime& when, const QString& pattern) {
    static const char* const kTokens[] = {"ampm", "am/pm", "yyyy", "yy", "hh", "h",  "nn",
                                          "n",    "mm",    "m",    "dd", "d",  "ss", "s"};
    const bool twelveHour = pattern.contains(QLatin1String("AMPM"), Qt::CaseInsensitive) ||
                            pattern.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
    const QDate date = when.date();
    const QTime time = when.time();
    const auto num = [](int v, qsizetype width) {
        return QStringLiteral("%1").arg(v, int(width), 10, QLatin1Char('0'));
    };
    QString out;
    bool afterHour = false;
    qsizetype i = 0;
    while (i < pattern.size()) {
        QString token;
        for (const char* t : kTokens) {
            const QString candidate = QString::fromLatin1(t);
            if (pattern.mid(i, candidate.size()).compare(candidate, Qt::CaseInsensitive) == 0) {
                token = candidate;
                break;
            }
        }
        if (token.isEmpty()) {
            const QChar c = pattern[i++];
            out += c;
            if (c != QLatin1Char(':') && !c.isSpace())
                afterHour = false;
            continue;
        }
        const bool lower = pattern[i].isLower();
        i += token.size();
        const QChar kind = token[0];
        const qsizetype width = token.size();
        if (kind == QLatin1Char('a')) {
            const QString mark = time.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM");
            out += lower ? mark.toLower() : mark;
        } else if (kind == QLatin1Char('y')) {
            out += width == 4 ? num(date.year(), 4) : num(date.year() % 100, 2);
        } else if (kind == QLatin1Char('h')) {
            int hour = time.hour();
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += num(hour, width);
            afterHour = true;
            continue;
        } else if (kind == QLatin1Char('n') || (kind == QLatin1Char('m') && afterHour)) {
            out += num(time.minute(), width);
        } else if (kind == QLatin1Char('m')) {
            out += num(date.month(), width);
        } else if (kind == QLatin1Char('d')) {
            out += num(date.day(), width);
        } else {
            out += num(time.second(), width);
        }
        afterHour = false;
    }
    return out;
}

// A locked file is retried in short steps, so a lock held for a moment costs about that moment,
// not whole milliseconds: 100 us, doubling up to 2 ms, until the busy timeout has gone.
thread_local std::chrono::steady_clock::time_point t_busySince;

int BusyHandler(void*, int count) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (count == 0)
        t_busySince = now;
    const auto left = milliseconds(kBusyTimeoutMs) - (now - t_busySince);
    if (left <= nanoseconds::zero())
        return 0;
    const auto step = microseconds(std::min(100 << std::min(count, 5), 2000));
    std::this_thread::sleep_for(std::min<nanoseconds>(step, left));
    return 1;
}

std::atomic<int> g_openHandles = 0;
std::atomic<qint64> g_freshOpens = 0;
std::atomic<qint64> g_keptOpens = 0;

void CloseHandle(sqlite3* db, StatementCache& statements) {
    for (sqlite3_stmt* s : std::as_const(statements))
        sqlite3_finalize(s);
    statements.clear();
    if (db) {
        sqlite3_close_v2(db);
        --g_openHandles;
    }
}

// The handles a thread keeps for its next Open. At most a few: the program holds at most two
// connections at once on a thread.
constexpr size_t kKeptPerThread = 4;

struct KeptHandle {
    sqlite3* db = nullptr;
    StatementCache statements;
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
};

thread_local bool t_keeperGone = false;

struct Keeper {
    std::vector<KeptHandle> handles;
    void release() {
        for (KeptHandle& h : handles)
            CloseHandle(h.db, h.statements);
        handles.clear();
    }
    ~Keeper() {
        t_keeperGone = true;
        release();
    }
};

void ResetKeptHandles();

// This thread's keeper, or none while the thread ends.
Keeper* ThisThreadsKeeper() {
    if (t_keeperGone)
        return nullptr;
    static thread_local Keeper keeper;
    static const bool registered = (AtApartmentEnd(&ResetKeptHandles), true);
    Q_UNUSED(registered);
    return &keeper;
}

// When an apartment ends on a kept thread its handles stay for the next one, in the state a
// new connection has: no transaction, no statement under way, no values bound.
void ResetKeptHandles() {
    Keeper* keeper = ThisThreadsKeeper();
    if (!keeper)
        return;
    for (KeptHandle& h : keeper->handles) {
        for (sqlite3_stmt* s = sqlite3_next_stmt(h.db, nullptr); s;
             s = sqlite3_next_stmt(h.db, s)) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        if (!sqlite3_get_autocommit(h.db))
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// The identity of the file a path names now; false when it names no regular file.
bool FileIdentity(const QByteArray& file, quint64& device, quint64& inode) {
    struct stat st {};
    if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

int KeptHandles() {
    const Keeper* keeper = ThisThreadsKeeper();
    return keeper ? int(keeper->handles.size()) : 0;
}

int OpenHandles() {
    return g_openHandles;
}

OpenCounts OpensSoFar() {
    return {g_freshOpens.load(), g_keptOpens.load()};
}

void ReleaseKeptHandles() {
    if (Keeper* keeper = ThisThreadsKeeper())
        keeper->release();
}

namespace {

// The final checkpoint waits in the same short steps as BusyHandler, until its own deadline.
int BusyUntilDeadline(void* deadline, int count) {
    using namespace std::chrono;
    const auto left = *static_cast<steady_clock::time_point*>(deadline) - steady_clock::now();
    if (left <= nanoseconds::zero())
        return 0;
    const auto step = microseconds(std::min(100 << std::min(count, 5), 2000));
    std::this_thread::sleep_for(std::min<nanoseconds>(step, left));
    return 1;
}

// The connection's count of commits by other connections, as of its last read of the file.
bool DataVersion(sqlite3* db, sqlite3_int64& version) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    const bool read = sqlite3_step(stmt) == SQLITE_ROW;
    if (read)
        version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return read;
}

} // namespace

FinalCheckpoint::FinalCheckpoint(const QString& connectionString, std::chrono::milliseconds wait)
    : deadline_(std::chrono::steady_clock::now() + wait) {
    const QByteArray file = QFile::encodeName(DataSourceOf(connectionString));
    // Never SQLITE_OPEN_CREATE: a missing database is not made.
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return;
    sqlite3_busy_handler(db_, BusyUntilDeadline, &deadline_);
    // A file that is no database gets no log written into it, not even on the way out.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return;
    }
    for (;;) {
        sqlite3_int64 before = 0, after = 0;
        if (!DataVersion(db_, before))
            return;
        // TRUNCATE waits for the writer and the readers under way; past the deadline it writes
        // back what it can without them and fails.
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        // Nothing committed since before the checkpoint: the log is empty, and stays so.
        if (DataVersion(db_, after) && after == before) {
            holding_ = true;
            return;
        }
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (std::chrono::steady_clock::now() >= deadline_)
            return;
    }
}

FinalCheckpoint::~FinalCheckpoint() {
    if (holding_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

void CopyDatabase(const QString& connectionString, const QString& target) {
    const QByteArray source = QFile::encodeName(DataSourceOf(connectionString));
    const QByteArray copy = QFile::encodeName(target);
    // The copy is private from its first byte: the file is made here, SQLite fills it.
    const int fd = ::open(copy.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail(QStringLiteral("Could not create file '%1': %2.")
                 .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);

    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    QString why;
    const auto failed = [](sqlite3* db, int rc) {
        return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    };
    // Never SQLITE_OPEN_CREATE: a missing database is not made.
    int rc = sqlite3_open_v2(source.constData(), &from, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        why = failed(from, rc);
    } else {
        sqlite3_busy_handler(from, BusyHandler, nullptr);
        rc = sqlite3_open_v2(copy.constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        if (rc != SQLITE_OK)
            why = failed(to, rc);
    }
    if (why.isNull()) {
        // One step copies every page under one read transaction: a consistent copy.
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            why = failed(to, SQLITE_ERROR);
        } else {
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                why = QString::fromUtf8(sqlite3_errstr(rc));
        }
    }
    sqlite3_close_v2(to);
    sqlite3_close_v2(from);
    if (!why.isNull()) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            ::unlink((copy + suffix).constData());
        Fail(why);
    }
}

namespace {

// In the child, where only system calls are safe: the source's bytes to the descriptor, then
// the child's end with 0 or the errno of the failure.
[[noreturn]] void CopyInChild(const char* source, int to) {
    int error = 0;
    const int from = ::open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (from < 0)
        error = errno;
    char buffer[16384];
    while (error == 0) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w >= 0)
                done += w;
            else if (errno != EINTR)
                error = errno;
        }
    }
    if (error == 0 && ::fsync(to) != 0)
        error = errno;
    ::_exit(error > 0 && error < 256 ? error : error == 0 ? 0 : EIO);
}

// Reads the database's header and schema through SQLite, opened as CopyDatabase opens it
// (never made): SQLITE_OK when SQLite reads it, else the failure's primary code and why.
int ReadThroughSqlite(const QByteArray& source, QString& why) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_handler(db, BusyHandler, nullptr);
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK)
        why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return rc & 0xff;
}

} // namespace

void CopyDatabaseFile(const QString& connectionString, const QString& target) {
    const QByteArray source = QFile::encodeName(DataSourceOf(connectionString));
    const QByteArray copy = QFile::encodeName(target);
    const auto failed = [&](const QString& why) {
        ::unlink(copy.constData());
        Fail(QStringLiteral("Could not copy '%1': %2.").arg(QFile::decodeName(source), why));
    };
    const auto text = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // A file SQLite reads may be a live database whose pages change while they are read, and
    // one it finds locked is being written: a raw copy of either could be torn. Only a file that
    // is no database to SQLite, is damaged, or cannot be opened by it goes byte for byte.
    QString why;
    switch (ReadThroughSqlite(source, why)) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
        break;
    case SQLITE_OK:
        Fail(QStringLiteral("Could not copy '%1': SQLite reads the database, which is copied "
                            "through SQLite, not as it lies on disk.")
                 .arg(QFile::decodeName(source)));
    default:
        Fail(QStringLiteral("Could not copy '%1': %2.").arg(QFile::decodeName(source), why));
    }
    const int to = ::open(copy.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (to < 0)
        Fail(QStringLiteral("Could not create file '%1': %2.")
                 .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // A process drops every POSIX lock it holds on a file when it closes any descriptor of that
    // file, and SQLite's connections here hold such locks on the database and its "-shm". So the
    // file is opened, read and closed only by a child: locks belong to their process and a child
    // inherits none, so what the child opens and closes (its copies of our descriptors too, at
    // its end) leaves ours as they are. Between fork and its end the child makes system calls
    // only, with every signal blocked, so no handler or lock of ours runs in it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = ::fork();
    if (pid == 0)
        CopyInChild(source.constData(), to);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(to);
    if (pid < 0)
        failed(text(forkError));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            failed(text(errno));
    }
    if (!WIFEXITED(status))
        failed(QStringLiteral("the copying process ended by signal %1").arg(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0)
        failed(text(WEXITSTATUS(status)));
}

QString DataSourceOf(const QString& connectionString) {
    const QString& s = connectionString;
    QString source;
    bool found = false;
    int i = 0;
    const auto fail = [&](const QString& why) {
        Fail(QStringLiteral("The connection string cannot be parsed: %1.").arg(why));
    };
    while (i < s.size()) {
        const int eq = s.indexOf(QLatin1Char('='), i);
        const int semi = s.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without "=": only blanks (as in ";;" or a closing ";") are allowed.
            const int end = semi < 0 ? s.size() : semi;
            if (!s.mid(i, end - i).trimmed().isEmpty())
                fail(QStringLiteral("\"%1\" is not of the form key=value")
                         .arg(s.mid(i, end - i).trimmed()));
            i = end + 1;
            continue;
        }
        const QString key = s.mid(i, eq - i).trimmed();
        if (key.isEmpty())
            fail(QStringLiteral("a value has no key"));
        i = eq + 1;
        while (i < s.size() && s[i].isSpace())
            ++i;
        QString value;
        if (i < s.size() && s[i] == QLatin1Char('"')) {
            // Quoted: may hold ";" and "=", a doubled quote stands for one.
            ++i;
            for (;;) {
                if (i >= s.size())
                    fail(QStringLiteral("the value of %1 has no closing quote").arg(key));
                if (s[i] == QLatin1Char('"')) {
                    if (i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i < s.size() && s[i] != QLatin1Char(';'))
                fail(QStringLiteral("text after the quoted value of %1").arg(key));
            ++i;
        } else {
            const int end = s.indexOf(QLatin1Char(';'), i);
            value = s.mid(i, (end < 0 ? s.size() : end) - i).trimmed();
            i = end < 0 ? s.size() : end + 1;
        }
        if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0) {
            source = value;
            found = true;
        }
    }
    if (!found || source.isEmpty())
        Fail(QStringLiteral("The connection string names no Data Source."));
    return source;
}

QString DefaultConnectionString(const QString& programFolder) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + programFolder +
           QStringLiteral("/db.mdb;Persist Security Info=True");
}

QString DateTimeText(const QDateTime& value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Format(const QVariant& value, const QString& pattern) {
    if (!value.isValid() || value.isNull())
        return {};
    QDateTime when;
    if (value.typeId() == QMetaType::QDateTime)
        when = value.toDateTime();
    else if (value.typeId() == QMetaType::QString)
        when = ParseDateTime(value.toString());
    if (!when.isValid())
        return value.toString();
    return FormatDateTime(when.toLocalTime(), pattern);
}

QVariant Recordset::Field(int i) const {
    if (eof() || pos_ < 0)
        Fail(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    if (i < 0 || i >= names_.size())
        Fail(QStringLiteral("Item cannot be found in the collection corresponding to the "
                            "requested name or ordinal."));
    const Cell& cell = cells_[qsizetype(pos_) * names_.size() + i];
    switch (cell.type) {
    case SQLITE_INTEGER:
        return qlonglong(cell.value);
    case SQLITE_FLOAT:
        return std::bit_cast<double>(cell.value);
    case SQLITE_TEXT: {
        Converted& last = converted_[i];
        const char* data = bytes_.constData() + cell.value;
        if (last.at >= 0 && last.size == cell.size &&
            std::memcmp(bytes_.constData() + last.at, data, size_t(cell.size)) == 0)
            return last.value;
        const QString text = QString::fromUtf8(data, cell.size);
        QVariant value = text;
        if (dateTime_[i]) {
            const QDateTime when = ParseDateTime(text);
            if (when.isValid())
                value = when;
        }
        last = {qsizetype(cell.value), cell.size, value};
        return value;
    }
    case SQLITE_BLOB: // an empty blob reads as the null array the database gives for it
        return cell.size ? QByteArray(bytes_.constData() + cell.value, cell.size) : QByteArray();
    default:
        return {};
    }
}

int Recordset::FieldIndex(const QString& name) const {
    // Callers mostly spell a name as the table does: that is found without a case-blind compare.
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return i;
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Recordset::Field(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0)
        Fail(QStringLiteral("Item cannot be found in the collection corresponding to the "
                            "requested name or ordinal."));
    return Field(i);
}

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    Keeper* keeper = db_ && keeper_ ? ThisThreadsKeeper() : nullptr;
    // Closing rolls back what was left open; a kept handle must hold no transaction either.
    if (keeper == keeper_ && keeper && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (keeper == keeper_ && keeper && sqlite3_get_autocommit(db_)) {
        if (keeper->handles.size() >= kKeptPerThread) {
            CloseHandle(keeper->handles.front().db, keeper->handles.front().statements);
            keeper->handles.erase(keeper->handles.begin());
        }
        keeper->handles.push_back({db_, std::move(statements_), path_, device_, inode_});
        statements_.clear();
    } else {
        CloseHandle(db_, statements_);
    }
    db_ = nullptr;
    keeper_ = nullptr;
}

void Connection::Open(const QString& connectionString, const QString& schemaWhenNew) {
    Close();
    const QString path = DataSourceOf(connectionString);
    const QByteArray file = QFile::encodeName(path);

    // A handle this thread kept for the same path, while the path still names its file (a
    // kept handle holds its file open, so the file's inode cannot be taken by another).
    Keeper* keeper = ThisThreadsKeeper();
    quint64 device = 0, inode = 0;
    const bool named = FileIdentity(file, device, inode);
    std::vector<KeptHandle> none;
    std::vector<KeptHandle>& kept = keeper ? keeper->handles : none;
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->path != path) {
            ++it;
        } else if (!named || it->device != device || it->inode != inode) {
            // The path names another file now: the kept handle has had its day.
            CloseHandle(it->db, it->statements);
            it = kept.erase(it);
        } else {
            KeptHandle handle = std::move(*it);
            kept.erase(it);
            // The header is read as a new connection reads it: a locked or damaged file fails
            // here as it would there.
            QString why;
            try {
                Statement check;
                Prepare(handle.db, handle.statements,
                        QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, check);
                int rc;
                while ((rc = sqlite3_step(check.stmt)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE)
                    why = QString::fromUtf8(sqlite3_errmsg(handle.db));
            } catch (const Error& e) {
                why = QString::fromUtf8(e.what());
            }
            if (!why.isNull()) {
                CloseHandle(handle.db, handle.statements);
                Fail(why);
            }
            ++g_keptOpens;
            db_ = handle.db;
            statements_ = std::move(handle.statements);
            path_ = path;
            device_ = device;
            inode_ = inode;
            keeper_ = keeper;
            return;
        }
    }

    const QFileInfo info(path);

    // A missing file is made here, exclusively, so that of two starts racing only one lays
    // down the schema and a half-made file is removed only by its maker.
    bool created = false;
    if (!info.exists()) {
        if (!info.absoluteDir().exists())
            Fail(QStringLiteral("Could not find file '%1'.").arg(path));
        const int fd = ::open(file.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            created = true;
        } else if (errno != EEXIST) {
            Fail(QStringLiteral("Could not create file '%1': %2.")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }

    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: an existing name is opened as it is or not at all.
    // A handle is used by one thread at a time (a Connection is not shared, a kept handle
    // stays with its thread), so it goes without the lock every call into it would take.
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto giveUp = [&](const QString& why) {
        // A file that is no database, where another one's write-ahead log lies beside it,
        // must not have that log checkpointed into it or deleted on the way out.
        if (db && !created)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(db);
        if (created) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                ::unlink((file + suffix).constData());
        }
        Fail(why);
    };
    if (rc != SQLITE_OK)
        giveUp(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, BusyHandler, nullptr);
    if (sqlite3_create_function_v2(db, "Format", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   FormatFunction, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_collation_v2(db, "LETTERS", SQLITE_UTF8, nullptr, LettersCollation,
                                    nullptr) != SQLITE_OK)
        giveUp(QString::fromUtf8(sqlite3_errmsg(db)));
    // Reads the header first: a file that is no database, or is locked, fails here unchanged.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        giveUp(QString::fromUtf8(sqlite3_errmsg(db)));
    if (created && !schemaWhenNew.isEmpty()) {
        const QByteArray schema =
            QStringLiteral("BEGIN;\n%1;\nCOMMIT;").arg(schemaWhenNew).toUtf8();
        char* message = nullptr;
        if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            const QString why = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            giveUp(why);
        }
    }
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        giveUp(QString::fromUtf8(sqlite3_errmsg(db)));
    // In WAL mode NORMAL keeps the file consistent after a crash and saves a disk flush per
    // statement; only the last statements before a power cut may be lost.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    db_ = db;
    ++g_openHandles;
    ++g_freshOpens;
    path_ = path;
    keeper_ = keeper && FileIdentity(file, device_, inode_) ? keeper : nullptr;
}

int Connection::Execute(const QString& sql, const QVariantList& params) {
    Statement s;
    Prepare(db_, statements_, sql, params, s);
    const sqlite3_int64 before = sqlite3_total_changes64(db_);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Fail(db_);
    // sqlite3_changes keeps the count of the last writing statement; one that wrote nothing
    // (a SELECT, CREATE, or an UPDATE that matched no row) affected no records.
    return sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes(db_);
}

Recordset Connection::Query(const QString& sql, const QVariantList& params) {
    return Query(sql, params, QStringList());
}

Recordset Connection::Query(const QString& sql, const QVariantList& params,
                            const QStringList& keep) {
    Statement s;
    Prepare(db_, statements_, sql, params, s);
    Recordset rs;
    const int columns = sqlite3_column_count(s.stmt);
    std::vector<int> kept; // statement column of each column of the recordset
    for (int i = 0; i < columns; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(s.stmt, i));
        if (!keep.isEmpty() && !keep.contains(name, Qt::CaseInsensitive))
            continue;
        kept.push_back(i);
        rs.names_ << name;
        const char* declared = sqlite3_column_decltype(s.stmt, i);
        rs.dateTime_ << (declared && QByteArray(declared).toUpper() == "DATETIME");
    }
    // The cells and bytes are written through plain pointers into room that doubles when it
    // runs out: appending to the containers one value at a time costs more than the values.
    qsizetype cellsUsed = 0, bytesUsed = 0;
    Recordset::Cell* cells = nullptr;
    char* bytes = nullptr;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        if (rs.cells_.size() - cellsUsed < qsizetype(kept.size())) {
            rs.cells_.resize(std::max<qsizetype>(64, 2 * (cellsUsed + qsizetype(kept.size()))));
            cells = rs.cells_.data();
        }
        for (const int i : kept) {
            // One call into the statement per value; the value's own accessors take none.
            sqlite3_value* v = sqlite3_column_value(s.stmt, i);
            Recordset::Cell& cell = cells[cellsUsed++];
            cell = {};
            cell.type = sqlite3_value_type(v);
            switch (cell.type) {
            case SQLITE_INTEGER:
                cell.value = sqlite3_value_int64(v);
                break;
            case SQLITE_FLOAT:
                cell.value = std::bit_cast<qint64>(sqlite3_value_double(v));
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void* data = cell.type == SQLITE_TEXT
                                       ? static_cast<const void*>(sqlite3_value_text(v))
                                       : sqlite3_value_blob(v);
                cell.size = sqlite3_value_bytes(v);
                if (rs.bytes_.size() - bytesUsed < cell.size) {
                    rs.bytes_.resize(std::max<qsizetype>(1024, 2 * (bytesUsed + cell.size)));
                    bytes = rs.bytes_.data();
                }
                cell.value = bytesUsed;
                if (cell.size)
                    std::memcpy(bytes + bytesUsed, data, size_t(cell.size));
                bytesUsed += cell.size;
                break;
            }
            default:
                break;
            }
        }
        ++rs.rowCount_;
    }
    if (rc != SQLITE_DONE)
        Fail(db_);
    rs.cells_.resize(cellsUsed);
    rs.cells_.squeeze();
    rs.bytes_.truncate(bytesUsed);
    rs.bytes_.squeeze();
    rs.converted_.resize(rs.names_.size());
    return rs;
}

} // namespace platform::db
