#include "shell.h"

#include <QMutex>
#include <QProcess>

namespace platform {
namespace {
QMutex g_mutex;
ShellOpener g_opener;

void DesktopOpen(const QString& target) {
    // The target is one argument of xdg-open: no shell ever sees it.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}
} // namespace

void SetShellOpener(ShellOpener opener) {
    QMutexLocker lock(&g_mutex);
    g_opener = std::move(opener);
}

void ResetShellOpener() { SetShellOpener({}); }

void ShellExecute(const QString& target) {
    ShellOpener opener;
    {
        QMutexLocker lock(&g_mutex);
        opener = g_opener;
    }
    if (opener)
        opener(target);
    else
        DesktopOpen(target);
}

} // namespace platform
