#pragma once
#include <functional>

namespace platform {

// Ends the process at once: no destructors of other threads' objects run, as when the
// operating system ends a program. Tests install their own hook to observe it instead.
[[noreturn]] void EndProcess(int exitCode);
using EndProcessHook = std::function<void(int exitCode)>;  // must not return normally: throw
void SetEndProcessHook(EndProcessHook hook);

// The memory allocator's settings for a program of many threads; called first thing in main,
// while the process has one thread.
void SetUpAllocator();
// Gives what the allocator holds free back to the system (after a burst of searches).
void ReturnFreedMemory();

} // namespace platform
