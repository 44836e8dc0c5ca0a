// TLBHO: the browser add-on's native messaging host. The browser starts it when the extension
// connects; it serves that connection until the browser closes it.
#include "plugin/install.h"
#include "plugin/nativehost.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc >= 2 && qstrcmp(argv[1], "--install") == 0) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        return plugin::Install(QCoreApplication::applicationFilePath(),
                               QCoreApplication::applicationDirPath(), out);
    }
    // Standard output carries the browser's frames only: the answers go to a descriptor of
    // their own, and whatever else writes to standard output lands on standard error.
    const int answers = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // A browser that has gone fails the next write instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("TLBHO: no display found, starting on the offscreen platform\n", stderr);
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("TLBHO"));
    // The dialog comes and goes; the host lives as long as the browser's connection.
    app.setQuitOnLastWindowClosed(false);
    return plugin::RunHost(STDIN_FILENO, answers);
}
