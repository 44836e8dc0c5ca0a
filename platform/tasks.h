#pragma once

namespace platform {

// True when the process could start this many more tasks (processes and threads) now: under
// the limit on its real user's tasks (RLIMIT_NPROC, which counts threads), and under the
// control group's limit (a container's pids limit). Always true where neither limit applies,
// as for root. Cheap far from the limits; near one it walks the system's processes.
bool RoomForTasks(int tasks);

// The tasks (threads) of one process now; 0 when it is gone.
int TasksOfProcess(long long pid);

} // namespace platform
