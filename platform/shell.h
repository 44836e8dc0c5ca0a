#pragma once
#include <QString>
#include <functional>

namespace platform {

// Opens a document, folder or address with the desktop's default application.
// Tests install their own opener so that nothing real is started.
using ShellOpener = std::function<void(const QString& target)>;
void SetShellOpener(ShellOpener opener);
void ResetShellOpener();
void ShellExecute(const QString& target);

} // namespace platform
