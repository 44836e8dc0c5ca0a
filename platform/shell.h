#pragma once
#include <QString>
#include <exception>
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
// opener cannot be started. When it starts but ends with a failure (the file or address could
// not be opened), failedLater gets the error on the main thread once the opener has ended;
// the opener may run as long as the program it opened, so that can be much later.
using OpenFailure = std::function<void(const std::exception& e)>;
void ShellExecuteChecked(const QString& target, OpenFailure failedLater = {});

} // namespace platform
