#include "tasks.h"

#include "procfs.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <climits>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// The first number after "key:" on its line of a /proc status text, or -1.
long long StatusField(const QByteArray& status, const char* key) {
    bool ok = false;
    const long long v = SystemFileField(status, key).toLongLong(&ok);
    return ok ? v : -1;
}

// The system does not hold root, nor a process that may raise its limits, to the task limit.
bool ExemptFromTaskLimit() {
    if (::getuid() == 0)
        return true;
    bool ok = false;
    const qulonglong caps =
        SystemFileField(ReadSystemFile(QStringLiteral("/proc/self/status")), "CapEff")
            .toULongLong(&ok, 16);
    constexpr qulonglong kSysAdmin = 1ull << 21, kSysResource = 1ull << 24;
    return ok && (caps & (kSysAdmin | kSysResource)) != 0;
}

// Tasks on the whole system, from /proc/loadavg ("0.00 0.01 0.05 1/523 4711"): never fewer
// than the user's own. -1 when it cannot be read.
long long TasksOnTheSystem() {
    const QByteArray text = ReadSystemFile(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() < 4)
        return -1;
    const qsizetype slash = fields[3].indexOf('/');
    bool ok = false;
    const long long total = fields[3].mid(slash + 1).toLongLong(&ok);
    return slash >= 0 && ok ? total : -1;
}

// Tasks that the system counts for the process's real user: the threads of each of its
// processes (a process's threads share its user).
long long TasksOfRealUser() {
    const long long uid = ::getuid();
    long long tasks = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        const QByteArray status = ReadSystemFile(QStringLiteral("/proc/%1/status").arg(pid));
        if (StatusField(status, "Uid") != uid)
            continue;
        tasks += std::max(1LL, StatusField(status, "Threads"));
    }
    return tasks;
}

bool RoomUnderUserLimit(int tasks) {
    rlimit l{};
    if (::getrlimit(RLIMIT_NPROC, &l) != 0 || l.rlim_cur == RLIM_INFINITY ||
        l.rlim_cur >= rlim_t(LLONG_MAX) || ExemptFromTaskLimit())
        return true;
    const auto limit = static_cast<long long>(l.rlim_cur);
    const long long all = TasksOnTheSystem();
    // A fork is refused once the user has as many tasks as the limit.
    if (all >= 0 && all + tasks <= limit)
        return true;
    return TasksOfRealUser() + tasks <= limit;
}

// The pids limit of the process's control group and of each above it (cgroup v2).
bool RoomUnderGroupLimit(int tasks) {
    const QByteArray groups = ReadSystemFile(QStringLiteral("/proc/self/cgroup"));
    QString group;
    for (const QByteArray& line : groups.split('\n'))
        if (line.startsWith("0::"))
            group = QString::fromUtf8(line.mid(3));
    if (group.isEmpty())
        return true;
    for (QString dir = QStringLiteral("/sys/fs/cgroup") + group;;) {
        const QByteArray max = ReadSystemFile(dir + QStringLiteral("/pids.max")).trimmed();
        bool okMax = false, okCurrent = false;
        const long long limit = max.toLongLong(&okMax);
        const long long current =
            ReadSystemFile(dir + QStringLiteral("/pids.current")).trimmed().toLongLong(&okCurrent);
        if (okMax && okCurrent && current + tasks > limit)
            return false;
        if (!dir.startsWith(QLatin1String("/sys/fs/cgroup/")))
            return true;
        dir = dir.left(dir.lastIndexOf(QLatin1Char('/')));
    }
}

} // namespace

bool RoomForTasks(int tasks) {
    return RoomUnderUserLimit(tasks) && RoomUnderGroupLimit(tasks);
}

int TasksOfProcess(long long pid) {
    if (pid <= 0)
        return 0;
    const long long threads =
        StatusField(ReadSystemFile(QStringLiteral("/proc/%1/status").arg(pid)), "Threads");
    return threads > 0 ? int(threads) : 0;
}

} // namespace platform
