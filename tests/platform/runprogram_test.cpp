#include "platform/runprogram.h"

#include "platform/descriptors.h"
#include "platform/shell.h"
#include "platform/sound/sound.h"
#include "tests/support/childtest.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <system_error>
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

// Children of this process: all of them, and those that ended and were not collected.
struct Children {
    int all = 0;
    int zombies = 0;
};
Children OurChildren() {
    Children found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.toInt() <= 0 || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != ::getpid())
            continue;
        ++found.all;
        found.zombies += rest[0] == "Z";
    }
    return found;
}

int OurThreads() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Under a limit on the user's tasks each way of starting a program either starts it, together
// with what collects its end, or refuses it and says so; nothing is thrown once a program has
// started, and no program is left uncollected. In a child process of its own.
TEST(RunProgram, UnderATaskLimitAProgramStartsWholeOrIsRefused) {
    if (!testing_support::RunsInChild("VANTOREL_SPAWN_TASKS_CHILD", 120000))
        return;
    // Stand-ins for the outside programs, alone on PATH: each makes the file it was given.
    testing_support::TempFolder bin;
    for (const char* name : {"note", "xdg-open", "paplay"}) {
        QFile f(bin.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n: > \"$1\"\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                         QFile::ReadOther | QFile::ExeOther);
    }
    qputenv("PATH", bin.path().toLocal8Bit());
    platform::ResetShellOpener();
    platform::ResetSoundPlayer();
    testing_support::TempFolder dir;
    // Each start says whether it started, as far as its caller learns it.
    const struct {
        const char* way;
        std::function<bool(const QString& file)> start;
    } cases[] = {
        {"a search's program",
         [](const QString& f) {
             const platform::RunResult r = platform::RunProgram("note " + f);
             if (!r.started) {
                 EXPECT_EQ(r.description.toStdString(), "Resource temporarily unavailable");
             }
             return r.started;
         }},
        {"a program whose end is awaited",
         [](const QString& f) {
             return platform::SpawnProgram(QStringLiteral("note"), {f}, [](int) {}).started;
         }},
        {"the opener of a popup's click",
         [](const QString& f) {
             platform::ShellExecute(f);
             return true; // whether it started is not looked at
         }},
        {"the opener, checked",
         [](const QString& f) {
             try {
                 platform::ShellExecuteChecked(f);
                 return true;
             } catch (const std::system_error&) {
                 throw;
             } catch (const std::runtime_error&) {
                 return false; // the refusal its callers show
             }
         }},
        {"the sound player", [](const QString& f) { return platform::PlaySoundFile(f); }},
    };
    const int threadsBefore = OurThreads();
    int n = 0;
    int startedSomewhere = 0, refusedSomewhere = 0;
    for (const int spare : {0, 1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.way) + ", " + std::to_string(spare) + " spare tasks");
            // What the earlier starts made has gone (a waiter ends a moment after its program
            // was collected): the limit counts from here.
            ASSERT_TRUE(testing_support::WaitFor([] { return OurChildren().all == 0; }, 20000));
            testing_support::WaitFor([&] { return OurThreads() <= threadsBefore; }, 2000);
            const QString file = dir.file(QString::number(++n));
            QFile(file).open(QIODevice::WriteOnly); // the sound player plays only a file
            QFile::remove(file + ".done");
            bool started = false;
            {
                testing_support::TaskLimit limit(spare, {bin.path(), dir.path()});
                ASSERT_EQ(limit.error(), "");
                try {
                    started = c.start(file + ".done");
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "threw: " << e.what();
                }
            }
            if (started) {
                // Those that say nothing of it may have been refused; the others ran.
                if (QString(c.way).contains("popup"))
                    testing_support::WaitFor([&] { return QFile::exists(file + ".done"); }, 2000);
                else
                    EXPECT_TRUE(testing_support::WaitFor(
                        [&] { return QFile::exists(file + ".done"); }, 10000));
            }
            startedSomewhere += started && QFile::exists(file + ".done");
            refusedSomewhere += !started;
            // Whatever started has been collected.
            EXPECT_TRUE(testing_support::WaitFor([] { return OurChildren().all == 0; }, 10000))
                << OurChildren().zombies << " uncollected";
        }
    }
    EXPECT_GT(startedSomewhere, 0);
    EXPECT_GT(refusedSomewhere, 0);
}

} // namespace
