#include "startuphooks.h"

#include "app/frmmain.h"

namespace startup {

StartupHooks& Hooks() {
    static StartupHooks hooks;
    return hooks;
}

void InstallWizardHook() {
    // A wizard that cannot be made is a failing start-up step.
    Hooks().openWizard = [](frmMain& w) {
        w.LaunchForm(QStringLiteral("Vantorel.clsfrmwizard"), {});
    };
}

} // namespace startup
