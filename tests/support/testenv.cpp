#include "testenv.h"

#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cstdlib>

namespace testing_support {

void SetUpTestProcess() {
    static QTemporaryDir config;
    static QTemporaryDir program;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    platform::SetProgramFolder(program.path());
}

TempFolder::TempFolder() { dir_.setAutoRemove(true); }

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// CTest gives these in the environment; the build's own values serve when a test executable is
// started by hand (and when the test properties lose all but the first variable).
QString SourceDir() {
    return qEnvironmentVariable("VANTOREL_SOURCE_DIR", QStringLiteral(VANTOREL_SOURCE_DIR_DEFAULT));
}
QString BinDir() {
    return qEnvironmentVariable("VANTOREL_BIN_DIR", QStringLiteral(VANTOREL_BIN_DIR_DEFAULT));
}

} // namespace testing_support
