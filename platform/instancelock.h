#pragma once
#include <QString>

namespace platform {

// The single-instance lock: a per-user lock file held for the life of the process.
// Taken once at process start; a process that cannot take it knows another instance runs.
bool TakeInstanceLock();
// True when, at process start, another process of this user already held the lock.
bool OtherInstanceRunning();
// Path of the lock file (in the per-user configuration folder).
QString InstanceLockPath();

} // namespace platform
