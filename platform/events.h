#pragma once

namespace platform {

// Lets the pending events of the calling thread run (timers, queued calls, socket notifications).
void DoEvents();

} // namespace platform
