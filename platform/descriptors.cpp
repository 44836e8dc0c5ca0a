#include "descriptors.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <sys/resource.h>

namespace platform {

namespace {

QMutex g_gate;

// A count walks every open descriptor (a fifth of a millisecond for a thousand). Far from the
// limit a recent one will do: the program's own files could not take this many more within the
// time, and what went through the gate since is counted off. Guarded by g_gate.
constexpr int kFarFromTheLimit = 1024;
constexpr qint64 kCountValidMs = 100;
int g_countedFree = 0;
int g_takenSinceCount = 0;
long g_countedLimit = 0;
QElapsedTimer g_countedAt;

// The soft limit before RaiseDescriptorLimit raised it; read between fork and exec, so lock-free.
std::atomic<bool> g_raised = false;
std::atomic<rlim_t> g_startingSoftLimit = 0;

long SoftLimit() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return -1;
    return l.rlim_cur == RLIM_INFINITY || l.rlim_cur > INT_MAX ? INT_MAX
                                                               : static_cast<long>(l.rlim_cur);
}

} // namespace

long RaiseDescriptorLimit() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return -1;
    if (l.rlim_cur < l.rlim_max) {
        rlimit raised = l;
        raised.rlim_cur = l.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            if (!g_raised.load()) {
                g_startingSoftLimit = l.rlim_cur;
                g_raised = true;
            }
            l = raised;
        }
    }
    return l.rlim_cur == RLIM_INFINITY || l.rlim_cur > LONG_MAX ? LONG_MAX
                                                                : static_cast<long>(l.rlim_cur);
}

void GiveProgramTheStartingDescriptorLimit() {
    if (!g_raised.load())
        return;
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return;
    l.rlim_cur = std::min(g_startingSoftLimit.load(), l.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &l);
}

int FreeDescriptors() {
    const long limit = SoftLimit();
    if (limit < 0)
        return INT_MAX;
    // A new descriptor takes the lowest free number below the limit: what counts is how many
    // numbers below it are in use.
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return errno == EMFILE || errno == ENFILE ? 0 : INT_MAX;
    const int own = ::dirfd(d);
    long used = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const long fd = std::strtol(e->d_name, nullptr, 10);
        if (fd != own && fd < limit)
            ++used;
    }
    ::closedir(d);
    return static_cast<int>(std::max(0L, limit - used));
}

DescriptorGate::DescriptorGate() {
    g_gate.lock();
}

DescriptorGate::~DescriptorGate() {
    g_gate.unlock();
}

bool DescriptorGate::Leaves(int keep) {
    const long limit = SoftLimit();
    const bool recent =
        g_countedAt.isValid() && g_countedAt.elapsed() < kCountValidMs && limit == g_countedLimit;
    if (!recent || g_countedFree - g_takenSinceCount <= keep + kFarFromTheLimit) {
        g_countedFree = FreeDescriptors();
        g_countedLimit = limit;
        g_takenSinceCount = 0;
        g_countedAt.start();
    }
    if (g_countedFree - g_takenSinceCount <= keep)
        return false;
    ++g_takenSinceCount;
    return true;
}

} // namespace platform
