#include "app/eye/moveeye.h"
#include "app/module1.h"
#include "app/startuphooks.h"
#include "app/trayicon.h"
#include "dialogs/criteria/clsfrmcriteria.h"
#include "dialogs/detail/clsfrmdetail.h"
#include "dialogs/wizard/clsfrmwizard.h"
#include "platform/browser/engine.h"
#include "platform/descriptors.h"
#include "platform/instancelock.h"
#include "platform/process.h"
#include "worker/mtdemo.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    platform::SetUpAllocator();
    platform::RaiseDescriptorLimit();
    // The lock is taken before anything else, so a second start is recognised even while the
    // first one is still starting.
    platform::TakeInstanceLock();
    // The browser engine's environment (no sandbox as root, scripts not slowed down) is read
    // when it starts; it is set while the process still has one thread.
    platform::browser::PrepareEngineEnvironment();
    // Without a display the program still runs its searches (on a server, say): it starts on
    // Qt's offscreen platform and says so.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("vantorel: no display found, starting on the offscreen platform "
                   "(no windows, no tray icon)\n",
                   stderr);
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    platform::KeepSharedPoolThreads();
    app.setApplicationName(QStringLiteral("Vantorel"));
    app.setQuitOnLastWindowClosed(false);
    eye::RegisterEyeClass();
    InstallTrayHooks();
    worker::RegisterWorkerClasses();
    dialogs::RegisterDetailClass();
    criteria::RegisterCriteriaClass();
    dialogs::wizard::RegisterWizardClass();
    startup::InstallWizardHook();
    Main();
    return app.exec();
}
