#include "platform/runprogram.h"

#include "tests/support/testenv.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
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

} // namespace
