#pragma once
#include <QString>
#include <functional>

namespace worker {

// Starts a search's program line and returns at once. An empty line does nothing; a line that
// cannot be started (no such file, not an executable program, no rights, only blanks) writes
// " Unable to Run:" with the line and the error through log.
void RunIt(const QString& runtext, const std::function<void(const QString&)>& log);

} // namespace worker
