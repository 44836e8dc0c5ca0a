/*
 * Keeps the program's autostart entry as a small desktop file and reads its state back from that
 * file, with no copy held in memory. Reading and writing both take the path from
 * AutostartEntryPath, so they agree on the file as long as the environment stays the same. Writing
 * creates the folder, builds the full text, and moves it into place through a temporary file.
 * Failures travel up as errno values, with 0 for success.
 */
#include "autostart.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QString kProgramFile = QStringLiteral("vantorel");
const QString kIconFile = QStringLiteral("vantorel.png");

QString AutostartFolder() {
    // A relative XDG_CONFIG_HOME is ignored like an empty one, so the entry never depends on the
    // working directory.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

// An argument of an Exec line in double quotes: inside them '"', '`', '$' and '\' take a
// backslash, a '%' is doubled (it would start a field code), and then the backslashes are
// doubled once more because the whole line is a desktop entry string value.
QString QuoteExecArgument(const QString& argument) {
    // This adds only the quoting layer; EscapeValue does the second doubling when the line is
    // written. A folder a$b becomes a\$b here and a\\$b in the file.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString EscapeValue(const QString& value) {
    QString out = value;
    // Backslashes go first: in the other order, the backslash made for a newline would itself be
    // doubled.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

int MakeFolder(const QString& folder) {
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'))) {
        // The empty part before the leading slash still adds its slash, which keeps the path
        // absolute: "/", "/home/", "/home/u/".
        path += part + QLatin1Char('/');
        if (part.isEmpty())
            continue;
        // A folder that already exists counts as success, so repeated writes pass through here.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take only part of the data; the loop goes on from the first byte not yet
        // written.
        p += n;
        left -= n;
    }
    return 0;
}

} // namespace

QString AutostartEntryPath() {
    return AutostartFolder() + QStringLiteral("/Vantorel.desktop");
}

QString AutostartCommand() {
    return QuoteExecArgument(ProgramFolder() + QLatin1Char('/') + kProgramFile) +
           QStringLiteral(" /background");
}

QString AutostartIconPath() {
    return ProgramFolder() + QLatin1Char('/') + kIconFile;
}

AutostartState ReadAutostart() {
    QFile file(AutostartEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return AutostartState::Missing;
    const QByteArray content = file.readAll();
    // An empty or blank file counts as never written, not as enabled.
    if (content.trimmed().isEmpty())
        return AutostartState::Missing;
    bool inEntry = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Hidden counts only inside this group; the same key under another group's header is
            // passed over.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inEntry && eq > 0 && line.left(eq).trimmed() == "Hidden" &&
            line.mid(eq + 1).trimmed() == "true")
            return AutostartState::Disabled;
    }
    return AutostartState::Enabled;
}

int WriteAutostart(bool enabled) {
    const QString folder = AutostartFolder();
    if (const int error = MakeFolder(folder))
        return error;
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Vantorel\n");
    text += QStringLiteral("Icon=") + EscapeValue(AutostartIconPath()) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EscapeValue(AutostartCommand()) + QLatin1Char('\n');
    if (!enabled)
        text += QStringLiteral("Hidden=true\n");

    // A temporary file beside the entry, renamed over it: a reader never sees half an entry.
    const QByteArray path = QFile::encodeName(AutostartEntryPath());
    const QByteArray temporary = path + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, text.toUtf8());
    // Close can report a write failure too, but an earlier error is kept as the cause.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    // The error is already saved, so unlink may change errno without harm; the previous entry
    // stays as it was.
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

} // namespace platform
