#include "platform/runprogram.h"

#include "platform/descriptors.h"
#include "platform/shell.h"
#include "platform/sound/sound.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A started program is on its own: its standard streams are /dev/null, so it holds none of our
// pipes open (a browser's pipe to the add-on's host, say), and it gets no other descriptor of
// ours, even one opened without close-on-exec.
TEST(RunProgram, TheProgramGetsNullStreamsAndNoOtherDescriptor) {
    testing_support::TempFolder folder;
    const int leaked = ::open(QFile::encodeName(folder.file("open.txt")).constData(),
                              O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaked, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0); // without close-on-exec too
    const QString out = folder.file("fds.txt");
    // Writes down its descriptors and where they lead; the listing's own one is gone by then.
    const QString script = QStringLiteral(R"(import os, sys
fds = []
for fd in sorted(os.listdir("/proc/self/fd"), key=int):
    try:
        fds.append(fd + " " + os.readlink("/proc/self/fd/" + fd))
    except OSError:
        pass
with open(sys.argv[1] + ".part", "w") as f:
    f.write("\n".join(fds) + "\n")
os.replace(sys.argv[1] + ".part", sys.argv[1])
)");
    // Our standard input is a pipe while the program starts, as the add-on's host's is.
    const int savedIn = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    const platform::RunResult r =
        platform::StartProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, out});
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    ::close(leaked);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ASSERT_TRUE(r.started) << r.description.toStdString();
    ASSERT_TRUE(testing_support::WaitFor([&] { return QFile::exists(out); }, 10000));
    QFile fds(out);
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    EXPECT_EQ(fds.readAll().toStdString(), "0 /dev/null\n1 /dev/null\n2 /dev/null\n");
}

// The program raises its soft limit on descriptors; the programs it starts get the one it was
// started with, as programs that use select() or walk every descriptor break with more.
TEST(RunProgram, StartedProgramsGetTheDescriptorLimitTheProcessStartedWith) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(saved.rlim_max, rlim_t(1000));
    rlimit atStart = saved;
    atStart.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &atStart), 0);
    ASSERT_GT(platform::RaiseDescriptorLimit(), 1000);

    // Stand-ins for the outside programs, alone on PATH: each writes its soft limit down beside
    // the file it was given.
    testing_support::TempFolder bin;
    for (const char* name : {"note-limit", "xdg-open", "paplay"}) {
        QFile f(bin.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nulimit -n > \"$1.part\"\n/bin/mv \"$1.part\" \"$1.limit\"\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    platform::ResetShellOpener();
    platform::ResetSoundPlayer();
    const struct {
        const char* program;
        std::function<void(const QString& file)> start;
    } cases[] = {
        {"a search's program", [](const QString& f) { platform::RunProgram("note-limit " + f); }},
        {"the opener", [](const QString& f) { platform::ShellExecute(f); }},
        {"the opener, checked", [](const QString& f) { platform::ShellExecuteChecked(f); }},
        {"the sound player", [](const QString& f) { platform::PlaySoundFile(f); }},
    };
    testing_support::TempFolder dir;
    int n = 0;
    for (const auto& c : cases) {
        const QString file = dir.file(QString::number(++n));
        QFile(file).open(QIODevice::WriteOnly); // the sound player plays only a file
        c.start(file);
        QFile limit(file + ".limit");
        EXPECT_TRUE(testing_support::WaitFor([&] { return limit.exists(); }, 10000)) << c.program;
        EXPECT_TRUE(limit.open(QIODevice::ReadOnly)) << c.program;
        EXPECT_EQ(limit.readAll().trimmed().toStdString(), "1000") << c.program;
    }
    qputenv("PATH", path);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

} // namespace
