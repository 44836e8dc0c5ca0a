#include "process.h"

#include <QMutex>

#include <cstdio>
#include <unistd.h>

namespace platform {
namespace {
QMutex g_mutex;
EndProcessHook g_hook;
} // namespace

void EndProcess(int exitCode) {
    EndProcessHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_hook;
    }
    if (hook) {
        hook(exitCode);
    }
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void SetEndProcessHook(EndProcessHook hook) {
    QMutexLocker lock(&g_mutex);
    g_hook = std::move(hook);
}

} // namespace platform
