#include "shell.h"

#include "platform/injectable.h"
#include "platform/runprogram.h"

#include <QCoreApplication>
#include <stdexcept>
#include <sys/wait.h>

namespace platform {
namespace {
Injectable<ShellOpener> g_opener;

const QString kOpener = QStringLiteral("xdg-open");

// Whether the opener started.
bool DesktopOpen(const QString& target) {
    // The target is one argument of xdg-open: no shell ever sees it.
    return SpawnProgram(kOpener, {target}).started;
}

// Why the opener failed, from its wait status; empty when it succeeded. The exit codes are
// those xdg-open documents.
QString OpenerFailure(const QString& target, int status) {
    // One arg() each: an address holds "%2F" and the like, which a second arg() would fill.
    if (WIFSIGNALED(status))
        return QStringLiteral("The desktop's opener %1 could not open \"%2\": it was ended by "
                              "signal %3.")
            .arg(kOpener, target, QString::number(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0)
        return {};
    const int code = WEXITSTATUS(status);
    QString why;
    switch (code) {
    case 1:
        why = QStringLiteral("it did not understand its command line");
        break;
    case 2:
        why = QStringLiteral("the file does not exist");
        break;
    case 3:
        why = QStringLiteral("a program it needs could not be found");
        break;
    case 4:
        why = QStringLiteral("the action failed");
        break;
    default:
        why = QStringLiteral("it failed");
        break;
    }
    return QStringLiteral("The desktop's opener %1 could not open \"%2\": %3 (exit code %4).")
        .arg(kOpener, target, why, QString::number(code));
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

void ShellExecuteChecked(const QString& target, OpenFailure failedLater) {
    if (const ShellOpener opener = g_opener.Get()) {
        opener(target);
        return;
    }
    // The opener is waited for in the background: it ends at once on most desktops, but
    // without one it runs the program it chose and ends with it.
    const RunResult started = SpawnProgram(kOpener, {target}, [target, failedLater](int status) {
        const QString message = OpenerFailure(target, status);
        QCoreApplication* app = QCoreApplication::instance();
        if (message.isEmpty() || !failedLater || !app)
            return;
        const auto report = [failedLater, message] {
            failedLater(std::runtime_error(message.toStdString()));
        };
        QMetaObject::invokeMethod(app, report, Qt::QueuedConnection);
    });
    if (!started.started)
        throw std::runtime_error("The desktop's opener xdg-open could not be started.");
}

} // namespace platform
