#include "descriptors.h"

#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <sys/resource.h>

namespace platform {

namespace {
QMutex g_gate;
} // namespace

long RaiseDescriptorLimit() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return -1;
    if (l.rlim_cur < l.rlim_max) {
        rlimit raised = l;
        raised.rlim_cur = l.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            l = raised;
    }
    return l.rlim_cur == RLIM_INFINITY || l.rlim_cur > LONG_MAX ? LONG_MAX
                                                                : static_cast<long>(l.rlim_cur);
}

int FreeDescriptors() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return INT_MAX;
    const long limit = l.rlim_cur == RLIM_INFINITY || l.rlim_cur > INT_MAX
                           ? INT_MAX
                           : static_cast<long>(l.rlim_cur);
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

bool DescriptorGate::Leaves(int keep) const {
    return FreeDescriptors() > keep;
}

} // namespace platform
