#include "shell.h"

#include "platform/injectable.h"

#include <QProcess>

namespace platform {
namespace {
Injectable<ShellOpener> g_opener;

void DesktopOpen(const QString& target) {
    // The target is one argument of xdg-open: no shell ever sees it.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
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

} // namespace platform
