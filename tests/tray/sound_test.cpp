/*
 * Checks sound playing from the file name down to the process that plays it. PlaySoundFile is run
 * with an injected player, with a script in the place of the system player, and with no player to
 * be found; the last test reads the wave and the licence straight from the program folder. The
 * injected player and PATH are process-wide state, so a test that changes either puts it back when
 * it is done.
 */
#include "platform/sound/sound.h"

#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

// Sets PATH for as long as the object lives, so that the player is looked up in the given folder.
// The old value is taken in the initialiser, before the body overwrites it.
class PathOverride {
public:
    explicit PathOverride(const QString& path) : saved_(qgetenv("PATH")) {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathOverride() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Sound, InjectedPlayerGetsExistingFilesOnly) {
    TempFolder dir;
    const QString wav = dir.file("chime.wav");
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // file has to exist; it need not hold a wave.
    QFile(wav).open(QIODevice::WriteOnly);
    QMutex mutex;
    QStringList played;
    platform::SetSoundPlayer([&](const QString& p) {
        QMutexLocker lock(&mutex);
        played << p;
    });
    EXPECT_TRUE(platform::PlaySoundFile(wav));
    EXPECT_FALSE(platform::PlaySoundFile(dir.file("missing.wav")));
    EXPECT_FALSE(platform::PlaySoundFile(""));
    EXPECT_FALSE(platform::PlaySoundFile(dir.path())) << "a folder is no sound";
    // The player holds references to the list and the mutex, so it has to be taken out before
    // these locals go.
    platform::ResetSoundPlayer();
    EXPECT_EQ(played, QStringList{wav});
}

TEST(Sound, SystemPlayerGetsThePathAsOneArgumentAndIsNotWaitedFor) {
    TempFolder bin;
    TempFolder dir;
    const QString log = dir.file("args.txt");
    // A stand-in for the system player that notes its arguments, one per line.
    const QString player = bin.file("aplay");
    {
        QFile f(player);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.tmp'\n"
                               "/bin/mv '%1.tmp' '%1'\n/bin/sleep 5\n")
                    .arg(log)
                    .toUtf8());
    }
    QFile::setPermissions(player, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A shell would split this name at the blanks and the semicolon and run the part in $( ). One
    // unchanged line in the log shows that no shell came between.
    const QString wav = dir.file("a 'b' $(touch x) ; c.wav");
    QFile(wav).open(QIODevice::WriteOnly);

    PathOverride path(bin.path());
    EXPECT_EQ(platform::SystemSoundPlayer(), player);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(platform::PlaySoundFile(wav));
    EXPECT_LT(timer.elapsed(), 3000) << "the caller does not wait for the sound";
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(log); }, 5000));
    EXPECT_EQ(ReadAll(log), wav + "\n");
}

TEST(Sound, NoPlayerMeansSilence) {
    TempFolder empty;
    TempFolder dir;
    const QString wav = dir.file("chime.wav");
    QFile(wav).open(QIODevice::WriteOnly);
    PathOverride path(empty.path());
    EXPECT_TRUE(platform::SystemSoundPlayer().isEmpty());
    EXPECT_FALSE(platform::PlaySoundFile(wav));
}

TEST(Sound, ProgramFolderHasAShortWaveAndTheLicence) {
    QFile wav(QStringLiteral(VANTOREL_TEST_BIN_DIR "/quokkel.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray head = wav.read(44);
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), "RIFF");
    EXPECT_EQ(head.mid(8, 8), "WAVEfmt ");
    // The header's numbers are little-endian. The bytes 0x44 0xAC give 0x44 | 0xAC << 8 = 0xAC44 =
    // 44100; the casts to quint8 keep a byte above 127 from turning negative.
    const auto u16 = [&](int at) { return quint8(head[at]) | quint8(head[at + 1]) << 8; };
    const auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    EXPECT_EQ(u16(20), 1) << "PCM";
    // Size of the samples in bytes divided by bytes per second. The offsets hold for the plain
    // 44-byte header, with the data chunk right after the format.
    const double seconds = double(u32(40)) / u32(28);
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 2.0) << "a chime, not a song";

    QFile licence(QStringLiteral(VANTOREL_TEST_BIN_DIR "/license.txt"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("Vantorel"));
}

} // namespace
