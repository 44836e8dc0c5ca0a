#include "app/eye/moveeye.h"
#include "app/module1.h"
#include "app/trayicon.h"
#include "platform/instancelock.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char** argv) {
    // The lock is taken before anything else, so a second start is recognised even while the
    // first one is still starting.
    platform::TakeInstanceLock();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && ::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vantorel"));
    app.setQuitOnLastWindowClosed(false);
    eye::RegisterEyeClass();
    InstallTrayHooks();
    Main();
    return app.exec();
}
