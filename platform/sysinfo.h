#pragma once
#include <QString>

namespace platform {

// The desktop's system information program: the first of hardinfo2, hardinfo and kinfocenter
// found on PATH, as a full path; empty when there is none.
QString FindSystemInfoProgram();

// Starts that program detached, without a shell; false when there is none or it does not start.
bool StartSystemInfoProgram();

} // namespace platform
