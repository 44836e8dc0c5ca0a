/*
 * Lets a test run again in a process of its own, and limits how many tasks the process's user may
 * have. RunsInChild is called in both processes: the parent finds the variable unset and starts
 * the child through RunThisTestInChild, the child finds it set and goes on with the test.
 * TaskLimit counts the user's present tasks from /proc, sets the soft limit a little above that,
 * and undoes everything in its destructor. As root it first becomes another user, and the order of
 * those steps matters.
 */
#include "childtest.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testing_support {

ChildOutcome RunThisTestInChild(const char* variable, int timeoutMs) {
    // Its suite and name form the filter below, so this must be called while a test is running.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The child's temporary files go here, so they go even when the child is killed. A user
    // the child becomes passes through to its own files.
    TempFolder temp;
    QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ExeGroup | QFile::ExeOther);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program starts, so whatever the program starts later joins the
    // group too. The group's number is the child's PID.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()),
                          QString::fromLatin1(test->name()))});
    ChildOutcome outcome;
    if (!child.waitForStarted(10000)) {
        outcome.output = child.errorString();
        return outcome;
    }
    // Read while the child runs, because processId() is 0 once it has finished.
    const auto group = static_cast<pid_t>(child.processId());
    // The group is killed in either case: after a normal end this reaches processes the child left
    // behind. A child that ran out of time is then waited for once more, and its exit code stays
    // -1.
    outcome.ended = child.waitForFinished(timeoutMs);
    ::kill(-group, SIGKILL);
    if (!outcome.ended)
        child.waitForFinished(10000);
    else if (child.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = child.exitCode();
    outcome.output = QString::fromLocal8Bit(child.readAll());
    return outcome;
}

bool RunsInChild(const char* variable, int timeoutMs) {
    if (qEnvironmentVariableIsSet(variable))
        return true;
    // Only the parent gets here, so a child never starts a further child.
    const ChildOutcome child = RunThisTestInChild(variable, timeoutMs);
    if (!child.ended)
        ADD_FAILURE() << "the child hung\n" << child.output.toStdString();
    else
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    return false;
}

namespace {

// The real user of a task, from its status file; -1 when it cannot be read.
long RealUserOf(const QString& statusFile) {
    // The Uid line holds the real, effective, saved and file system users, separated by tabs. The
    // first is taken, so "Uid: 1000 0 0 0" gives 1000.
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).trimmed().split('\t').value(0).toLong();
    return -1;
}

QString Why(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// lchown changes a symbolic link itself and not its target. The iterator does not return root, so
// root is done first.
bool GiveTo(const QString& root, uid_t uid) {
    bool given = ::lchown(QFile::encodeName(root).constData(), uid, uid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The call stands before "&& given", so the remaining entries are still handed over after one
    // has failed.
    while (it.hasNext())
        given = ::lchown(QFile::encodeName(it.next()).constData(), uid, uid) == 0 && given;
    return given;
}

} // namespace

int TasksOfRealUser() {
    const long uid = static_cast<long>(::getuid());
    int tasks = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Only numbered folders are processes; /proc/self, for instance, would count this process
        // twice.
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        const QDir taskDir(QStringLiteral("/proc/%1/task").arg(pid));
        // A task that ends during the count gives -1 and is left out.
        for (const QString& tid : taskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (RealUserOf(taskDir.filePath(tid) + QStringLiteral("/status")) == uid)
                ++tasks;
    }
    return tasks;
}

TaskLimit::TaskLimit(int spare, const QStringList& handOver) {
    wasRoot_ = ::geteuid() == 0;
    // The low 24 bits of the PID go into the user number, so PID 1234 becomes user 0x400004D2.
    if (wasRoot_) {
        // Root stays the saved user, so the process can be root again afterwards; the limit
        // counts the real user's tasks, and the capabilities that lift it go with root.
        const auto uid = uid_t(0x40000000u + (uid_t(::getpid()) & 0xffffffu));
        // Files are handed over first, as this needs root.
        for (const QString& root : handOver)
            if (!GiveTo(root, uid)) {
                error_ = Why("chown");
                return;
            }
        // The group goes first, since after the change of user the process may no longer change
        // it.
        if (::setresgid(uid, uid, 0) != 0 || ::setresuid(uid, uid, 0) != 0) {
            error_ = Why("setresuid");
            return;
        }
        // A change of user makes the process's /proc files root's, and the sanitizers' leak
        // check could not look at the process.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    rlimit l{};
    ::getrlimit(RLIMIT_NPROC, &l);
    savedSoft_ = l.rlim_cur;
    // Counted after the change of user, so for the new one: 3 tasks and a spare of 2 give 5. The
    // hard limit stays, which lets the destructor raise the soft one again without root.
    l.rlim_cur = rlim_t(TasksOfRealUser() + spare);
    if (::setrlimit(RLIMIT_NPROC, &l) != 0) {
        error_ = Why("setrlimit");
        return;
    }
    limited_ = true;
}

TaskLimit::~TaskLimit() {
    // Skipped when the constructor returned early, as savedSoft_ may then be unset.
    if (limited_) {
        rlimit l{};
        ::getrlimit(RLIMIT_NPROC, &l);
        l.rlim_cur = savedSoft_;
        ::setrlimit(RLIMIT_NPROC, &l);
    }
    // The user comes back first, through the saved user 0, because setting the group needs root
    // again.
    if (wasRoot_ && ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0)
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

} // namespace testing_support
