#pragma once
#include <QString>

namespace platform {

// The program's entry in the desktop's autostart (XDG autostart):
// $XDG_CONFIG_HOME/autostart/Vantorel.desktop (default ~/.config). An entry with Hidden=true is
// one the user turned off; a missing entry is one never written.
enum class AutostartState { Missing, Enabled, Disabled };

QString AutostartEntryPath();
// The Exec line's command: the quoted program path and " /background".
QString AutostartCommand();
// The icon file the entry names: the program icon in the program folder.
QString AutostartIconPath();

AutostartState ReadAutostart();
// Writes the whole entry, enabled or turned off (Hidden=true), replacing the file at once.
// Returns 0, or the error number (errno) of the folder or file that could not be written.
int WriteAutostart(bool enabled);

} // namespace platform
