#include "process.h"

#include "platform/injectable.h"

#include <cstdio>
#include <malloc.h>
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

} // namespace platform
