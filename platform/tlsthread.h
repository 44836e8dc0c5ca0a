#pragma once

namespace platform {

// Frees what the TLS library keeps for the calling thread: its random generators and its error
// queue. A thread frees them itself as it ends, but only after QThread::wait() has returned, so
// a pool that waited for its threads can be gone, and the process too, while they still hold
// them. A thread that is done with TLS calls this last; a later use sets them up again.
void ReleaseThreadTlsState();

} // namespace platform
