#pragma once
#include <QString>
#include <functional>

namespace platform {

// Opens a document, folder or address with the desktop's default application.
// Tests install their own opener so that nothing real is started; an opener that cannot
// start throws.
using ShellOpener = std::function<void(const QString& target)>;
void SetShellOpener(ShellOpener opener);
void ResetShellOpener();
// Whether the desktop's opener could be started is not looked at.
void ShellExecute(const QString& target);
// The same for the commands that report it: throws std::runtime_error when the desktop's
// opener cannot be started.
void ShellExecuteChecked(const QString& target);

} // namespace platform
