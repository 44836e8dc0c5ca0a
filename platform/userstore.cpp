#include "userstore.h"

#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int error) {
    throw StoreError(QStringLiteral("%1 '%2': %3")
                         .arg(what, path, QString::fromLocal8Bit(std::strerror(error)))
                         .toStdString());
}

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Makes the folder and any missing parents, private to the user.
void MakeFolder(const QString& folder) {
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'))) {
        path += part;
        path += QLatin1Char('/');
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            Fail(QStringLiteral("Cannot create the folder"), path, errno);
    }
}

// Whole content of a file; 0, or the error that kept it from being read.
int ReadFile(const QString& path, QByteArray& content) {
    content.clear();
    Fd f{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        content.append(buffer, n);
    }
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes the file whole or not at all: a private temporary file beside it, synced, renamed over.
void ReplaceFile(const QString& path, const QByteArray& content) {
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    Fd f{::mkostemp(temp.data(), O_CLOEXEC)}; // mode 0600
    if (f.fd < 0)
        Fail(QStringLiteral("Cannot write"), path, errno);
    if (!WriteAll(f.fd, content) || ::fsync(f.fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        Fail(QStringLiteral("Cannot write"), path, error);
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        Fail(QStringLiteral("Cannot write"), path, error);
    }
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    Fd dir{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

QString SettingsPath(const QString& application) {
    return ConfigFolder(application) + QStringLiteral("/settings.ini");
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Where the text lies between the blanks at its ends.
void BetweenBlanks(const QString& text, qsizetype& first, qsizetype& end) {
    first = 0;
    end = text.size();
    while (first < end && IsBlank(text[first]))
        ++first;
    while (end > first && IsBlank(text[end - 1]))
        --end;
}

// A value as INI readers take it: without the blanks around it.
QString WithoutBlanks(const QString& text) {
    qsizetype first, end;
    BetweenBlanks(text, first, end);
    return text.mid(first, end - first);
}

// True when the text is a value the store wrapped in double quotes: a reader takes away the
// blanks at the ends of a value, so a value that begins or ends with one is written in quotes,
// and so is a value that would itself read as such. Anything else, what people write by hand
// included ("quoted", C:\sounds\tada.wav), is read as it stands.
bool Wrapped(QStringView text) {
    while (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
        text = text.mid(1, text.size() - 2);
        if (!text.isEmpty() && (IsBlank(text.front()) || IsBlank(text.back())))
            return true;
    }
    return false;
}

// Values are kept on one line: backslash, CR and LF are escaped.
QString Escape(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    if (WithoutBlanks(out).size() != out.size() || Wrapped(out))
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

QString Unescape(QStringView text) {
    if (Wrapped(text))
        text = text.mid(1, text.size() - 2);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else
            out += c, out += next; // not ours: kept as written
    }
    return out;
}

// The file as lines, with what each line is.
struct Ini {
    QStringList lines;

    explicit Ini(const QByteArray& content) {
        if (content.isEmpty())
            return;
        lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
    }

    QByteArray content() const {
        QString text = lines.join(QLatin1Char('\n'));
        if (!lines.isEmpty())
            text += QLatin1Char('\n');
        return text.toUtf8();
    }

    // The section's name when the line is a section line, else a null text.
    static QString SectionOf(const QString& line) {
        const QString t = line.trimmed();
        if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
            return t.mid(1, t.size() - 2).trimmed();
        return {};
    }

    // Key and raw value of a key line, both without the blanks around them.
    static bool KeyOf(const QString& line, QString& key, QString& value) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString t = line.left(eq).trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            return false;
        key = t;
        value = WithoutBlanks(line.mid(eq + 1));
        return true;
    }

    static bool Same(const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    // Calls fn(index, key, value) for each key line of the sections with this name; stops when
    // fn returns false.
    template <class Fn> void ForEachKey(const QString& section, Fn fn) const {
        bool inside = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString name = SectionOf(lines[i]);
            if (!name.isNull()) {
                inside = Same(name, section);
                continue;
            }
            QString key, value;
            if (inside && KeyOf(lines[i], key, value) && !fn(i, key, value))
                return;
        }
    }

    bool Get(const QString& section, const QString& key, QString& value) const {
        bool found = false;
        ForEachKey(section, [&](qsizetype, const QString& k, const QString& v) {
            if (!Same(k, key))
                return true;
            value = Unescape(v);
            found = true;
            return false;
        });
        return found;
    }

    void Set(const QString& section, const QString& key, const QString& value) {
        bool done = false;
        ForEachKey(section, [&](qsizetype i, const QString& k, const QString&) {
            if (!Same(k, key))
                return true;
            lines[i] = k + QLatin1Char('=') + Escape(value);
            done = true;
            return false;
        });
        if (done)
            return;
        const QString line = key + QLatin1Char('=') + Escape(value);
        // After the last key line of the first section of that name, else a new section.
        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size() && at < 0; ++i) {
            const QString name = SectionOf(lines[i]);
            if (name.isNull() || !Same(name, section))
                continue;
            at = i + 1;
            for (qsizetype j = i + 1; j < lines.size() && SectionOf(lines[j]).isNull(); ++j) {
                QString k, v;
                if (KeyOf(lines[j], k, v))
                    at = j + 1;
            }
        }
        if (at >= 0) {
            lines.insert(at, line);
            return;
        }
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
    }

    // Removes the key (or, with an empty key, the whole section); true when something went.
    bool Remove(const QString& section, const QString& key) {
        bool inside = false;
        bool removed = false;
        QStringList kept;
        for (const QString& line : lines) {
            const QString name = SectionOf(line);
            if (!name.isNull())
                inside = Same(name, section);
            QString k, v;
            const bool drop =
                inside && (key.isEmpty() || (name.isNull() && KeyOf(line, k, v) && Same(k, key)));
            if (drop)
                removed = true;
            else
                kept << line;
        }
        lines = kept;
        return removed;
    }
};

// The store is read far more often than it changes (every worker reads several keys), so the
// parsed file is kept and read again only when the file's inode, size, modification or change
// time differ. A file changed again within the clock's granularity could keep them all, so a
// file modified less than kFreshNs before it was read is never trusted from the cache.
constexpr qint64 kFreshNs = 2'000'000'000;

struct CachedIni {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
    std::shared_ptr<const Ini> ini;
};

QMutex g_iniMutex;
QHash<QString, CachedIni> g_iniCache;

qint64 Nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The parsed file; none when it cannot be read.
std::shared_ptr<const Ini> ReadIni(const QString& path) {
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) == 0) {
        QMutexLocker lock(&g_iniMutex);
        const auto it = g_iniCache.constFind(path);
        if (it != g_iniCache.cend() && it->device == st.st_dev && it->inode == st.st_ino &&
            it->size == st.st_size && Nanoseconds(it->modified) == Nanoseconds(st.st_mtim) &&
            Nanoseconds(it->changed) == Nanoseconds(st.st_ctim))
            return it->ini;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    QByteArray content;
    {
        // The identity is taken from the descriptor the content is read from.
        Fd f{::open(file.constData(), O_RDONLY | O_CLOEXEC)};
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
            QMutexLocker lock(&g_iniMutex);
            g_iniCache.remove(path);
            return {};
        }
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                QMutexLocker lock(&g_iniMutex);
                g_iniCache.remove(path);
                return {};
            }
            if (n == 0)
                break;
            content.append(buffer, n);
        }
    }
    auto ini = std::make_shared<const Ini>(content);
    QMutexLocker lock(&g_iniMutex);
    const qint64 newest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    if (Nanoseconds(now) - newest > kFreshNs)
        g_iniCache.insert(path, {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, ini});
    else
        g_iniCache.remove(path);
    return ini;
}

// Names are kept as written on their line, so they cannot hold what would change the line's
// meaning.
void CheckName(const QString& what, const QString& name, bool isKey) {
    bool bad = name.trimmed().isEmpty() || name.trimmed() != name ||
               name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'));
    if (isKey)
        bad = bad || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('[')) ||
              name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#'));
    else
        bad = bad || name.contains(QLatin1Char(']'));
    if (bad)
        throw StoreError(
            QStringLiteral("%1 name cannot be stored: \"%2\"").arg(what, name).toStdString());
}

// Reads, changes and writes the store under its lock; change returns false when nothing changed.
template <class Change> void Update(const QString& application, Change change) {
    const QString folder = ConfigFolder(application);
    const QString path = SettingsPath(application);
    MakeFolder(folder);
    const QString lockPath = path + QStringLiteral(".lock");
    Fd lock{::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.fd < 0)
        Fail(QStringLiteral("Cannot lock"), lockPath, errno);
    // flock is held per open file, so it also keeps this process's threads apart.
    while (::flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            Fail(QStringLiteral("Cannot lock"), lockPath, errno);
    QByteArray content;
    const int error = ReadFile(path, content);
    if (error != 0 && error != ENOENT) // never overwrite what could not be read
        Fail(QStringLiteral("Cannot read"), path, error);
    Ini ini(content);
    if (change(ini))
        ReplaceFile(path, ini.content());
} // the lock goes with the descriptor

// ---- protection ----

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const QLatin1String kPrefix("vtp1:");

QString KeyPath() {
    return ConfigFolder(QString::fromLatin1(kApplicationTitle)) + QStringLiteral("/key");
}

// A key that wipes itself.
struct Key {
    unsigned char bytes[kKeySize];
    bool valid = false;
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool ReadKey(const QString& path, Key& key) {
    QByteArray content;
    if (ReadFile(path, content) != 0 || content.size() != kKeySize) {
        OPENSSL_cleanse(content.data(), content.size());
        return false;
    }
    std::memcpy(key.bytes, content.constData(), kKeySize);
    OPENSSL_cleanse(content.data(), content.size());
    key.valid = true;
    return true;
}

// The user's key, made on first need. A new key is written whole to a private temporary file
// and linked to its name, which fails if another process got there first: then theirs is used.
void LoadOrCreateKey(Key& key) {
    const QString path = KeyPath();
    if (ReadKey(path, key))
        return;
    // Another thread or process may have linked its key in since the read: read once more.
    if (QFile::exists(path) && !ReadKey(path, key))
        throw StoreError(QStringLiteral("The key file '%1' is damaged").arg(path).toStdString());
    if (key.valid)
        return;
    MakeFolder(ConfigFolder(QString::fromLatin1(kApplicationTitle)));
    Key fresh;
    if (RAND_bytes(fresh.bytes, kKeySize) != 1)
        throw StoreError("No random numbers for a new key");
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    {
        Fd f{::mkostemp(temp.data(), O_CLOEXEC)};
        if (f.fd < 0)
            Fail(QStringLiteral("Cannot write"), path, errno);
        const QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(fresh.bytes), kKeySize);
        if (!WriteAll(f.fd, bytes) || ::fsync(f.fd) != 0) {
            const int error = errno;
            ::unlink(temp.constData());
            Fail(QStringLiteral("Cannot write"), path, error);
        }
    }
    const int linked = ::link(temp.constData(), QFile::encodeName(path).constData());
    const int error = errno;
    ::unlink(temp.constData());
    if (linked != 0 && error != EEXIST)
        Fail(QStringLiteral("Cannot write"), path, error);
    if (!ReadKey(path, key))
        throw StoreError(
            QStringLiteral("The key file '%1' cannot be read").arg(path).toStdString());
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

QString ConfigFolder(const QString& application) {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + application;
}

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& def) {
    const std::shared_ptr<const Ini> ini = ReadIni(SettingsPath(application));
    QString value;
    return ini && ini->Get(section, key, value) ? value : def;
}

void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value) {
    CheckName(QStringLiteral("Section"), section, false);
    CheckName(QStringLiteral("Key"), key, true);
    Update(application, [&](Ini& ini) {
        QString old;
        if (ini.Get(section, key, old) && old == value)
            return false;
        ini.Set(section, key, value);
        return true;
    });
}

void DeleteSetting(const QString& application, const QString& section, const QString& key) {
    if (!QFile::exists(SettingsPath(application)))
        return;
    Update(application, [&](Ini& ini) { return ini.Remove(section, key); });
}

bool IsProtected(const QString& stored) {
    return stored.startsWith(kPrefix);
}

QString Protect(const QString& clearText) {
    if (clearText.isEmpty())
        return {};
    Key key;
    LoadOrCreateKey(key);
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throw StoreError("No random numbers for a nonce");
    const QByteArray plain = clearText.toUtf8();
    QByteArray out(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    std::memcpy(out.data(), nonce, kNonceSize);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kNonceSize);
    CipherContext c;
    int n = 0, tail = 0;
    const bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, cipher, &n,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, cipher + n, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
    if (!ok)
        throw StoreError("The value cannot be protected");
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString Unprotect(const QString& stored) {
    if (!IsProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return {};
    const QByteArray& data = decoded.decoded;
    Key key;
    if (!ReadKey(KeyPath(), key))
        return {};
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* cipher = nonce + kNonceSize;
    const int cipherSize = int(data.size()) - kNonceSize - kTagSize;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    QByteArray tag = data.right(kTagSize);
    CipherContext c;
    int n = 0, tail = 0;
    const bool ok = c.ctx &&
                    EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                    EVP_DecryptUpdate(c.ctx, out, &n, cipher, cipherSize) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, out + n, &tail) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return {};
    }
    const QString text = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

} // namespace platform
