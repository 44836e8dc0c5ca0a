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

// Starts every thread of Qt's shared thread pool and keeps them for the life of the program:
// painting a window splits large fills over that pool and waits for them, and the pool counts a
// thread that the system would not make (a limit on the user's processes) as started, so the
// fill waited for ever. Called once at start-up, while threads can still be made.
void KeepSharedPoolThreads();

} // namespace platform
