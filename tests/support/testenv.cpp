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

QString SourceDir() { return qEnvironmentVariable("VANTOREL_SOURCE_DIR"); }
QString BinDir() { return qEnvironmentVariable("VANTOREL_BIN_DIR"); }

} // namespace testing_support
