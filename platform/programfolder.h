#pragma once
#include <QString>

namespace platform {

// The application name: caption of the main window, log file name, settings application.
inline constexpr const char* kApplicationTitle = "Vantorel";

// The folder of the running program file; tests point it at a folder of their own.
QString ProgramFolder();
void SetProgramFolder(const QString& folder);

} // namespace platform
