#include "process.h"

#include "platform/injectable.h"

#include <cstdio>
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

} // namespace platform
