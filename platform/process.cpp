#include "process.h"

#include "platform/injectable.h"

#include <QSemaphore>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace platform {
namespace {
Injectable<EndProcessHook> g_hook;
} // namespace

void EndProcess(int exitCode) {
    if (const EndProcessHook hook = g_hook.Get())
        hook(exitCode);
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void SetEndProcessHook(EndProcessHook hook) { g_hook.Set(std::move(hook)); }

void SetUpAllocator() {
    // Every search runs on a thread of its own, and the C library would give each of up to
    // eight threads per core an arena of its own. Two arenas hold the peak memory of a
    // thousand searches lower at the same CPU per search; the trim threshold stays glibc's.
    mallopt(M_ARENA_MAX, 2);
}

void ReturnFreedMemory() {
    malloc_trim(0);
}

void KeepSharedPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until every task has one, so the pool starts a thread for each;
    // once it has them all it never starts another. A task whose thread the system would not
    // make never runs: the wait is bounded, and what the tasks share outlives it.
    struct Barrier {
        QSemaphore started;
        QSemaphore go;
    };
    const auto barrier = std::make_shared<Barrier>();
    const int count = pool->maxThreadCount();
    for (int i = 0; i < count; ++i)
        pool->start([barrier] {
            barrier->started.release();
            barrier->go.acquire();
        });
    barrier->started.tryAcquire(count, 5000);
    barrier->go.release(count);
}

} // namespace platform
