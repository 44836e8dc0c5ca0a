#include "app/eye/moveeye.h"
#include "app/module1.h"
#include "app/trayicon.h"
#include "platform/browser/engine.h"
#include "platform/instancelock.h"
#include "worker/mtdemo.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The lock is taken before anything else, so a second start is recognised even while the
    // first one is still starting.
    platform::TakeInstanceLock();
    // The browser engine's environment (no sandbox as root, scripts not slowed down) is read
    // when it starts; it is set while the process still has one thread.
    platform::browser::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vantorel"));
    app.setQuitOnLastWindowClosed(false);
    eye::RegisterEyeClass();
    InstallTrayHooks();
    worker::RegisterWorkerClasses();
    Main();
    return app.exec();
}
