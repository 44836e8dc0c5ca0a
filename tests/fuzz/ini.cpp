// The settings store: the input is the settings file as someone left it. Reading a value, and
// writing one and reading it back, must work whatever the file holds.
#include "fuzzsupport.h"

#include "platform/userstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const QString kApp = QStringLiteral("fuzz");

// Section and key names found in the input itself, so the parser's matches are reached.
QStringList NamesIn(const QByteArray& input, char open, char close) {
    QStringList names;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype a = line.indexOf(open);
        const qsizetype b = line.indexOf(close, a + 1);
        if (a >= 0 && b > a && names.size() < 4)
            names << QString::fromUtf8(line.mid(a + 1, b - a - 1));
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every write syncs the file: a folder in memory keeps the runs fast. It goes at exit.
    static QTemporaryDir home((QDir(QStringLiteral("/dev/shm")).exists()
                                   ? QStringLiteral("/dev/shm")
                                   : QDir::tempPath()) +
                              QStringLiteral("/vantorel-fuzz-XXXXXX"));
    static const bool ready = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        return QDir().mkpath(platform::ConfigFolder(kApp));
    }();
    if (!ready)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = platform::ConfigFolder(kApp) + QStringLiteral("/settings.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(input);
    }
    QStringList sections = NamesIn(input, '[', ']');
    sections << QStringLiteral("Settings");
    QStringList keys = NamesIn(input, '\n', '=');
    keys << QStringLiteral("ConnectionString");
    for (const QString& section : sections)
        for (const QString& key : keys)
            (void)platform::GetSetting(kApp, section, key, QStringLiteral("none"));

    // A value written is the value read back, also in a file that was garbled before.
    const QString value = QString::fromUtf8(input.left(64));
    try {
        platform::SaveSetting(kApp, QStringLiteral("Settings"), QStringLiteral("Fuzz"), value);
        if (platform::GetSetting(kApp, QStringLiteral("Settings"), QStringLiteral("Fuzz")) != value)
            std::abort();
        platform::DeleteSetting(kApp, sections.first());
    } catch (const platform::StoreError&) {
        // A name the store refuses, or a file it cannot write.
    }
    return 0;
}
