#include "shell.h"

#include "platform/injectable.h"

#include <QProcess>
#include <stdexcept>

namespace platform {
namespace {
Injectable<ShellOpener> g_opener;

// Whether the opener started.
bool DesktopOpen(const QString& target) {
    // The target is one argument of xdg-open: no shell ever sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}
} // namespace

void SetShellOpener(ShellOpener opener) { g_opener.Set(std::move(opener)); }

void ResetShellOpener() { SetShellOpener({}); }

void ShellExecute(const QString& target) {
    if (const ShellOpener opener = g_opener.Get())
        opener(target);
    else
        DesktopOpen(target);
}

void ShellExecuteChecked(const QString& target) {
    if (const ShellOpener opener = g_opener.Get())
        opener(target);
    else if (!DesktopOpen(target))
        throw std::runtime_error("The desktop's opener xdg-open could not be started.");
}

} // namespace platform
