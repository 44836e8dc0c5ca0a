#pragma once
#include <functional>

namespace platform {

// Ends the process at once: no destructors of other threads' objects run, as when the
// operating system ends a program. Tests install their own hook to observe it instead.
[[noreturn]] void EndProcess(int exitCode);
using EndProcessHook = std::function<void(int exitCode)>;  // must not return normally: throw
void SetEndProcessHook(EndProcessHook hook);

} // namespace platform
