#pragma once
#include "store/launcher.h"

namespace dialogs::wizard {

// The creatable class "Vantorel.clsfrmwizard": each object opens one new-search wizard that
// belongs to the object's own apartment thread. The wizard's widgets are made on the GUI thread;
// its window keeps the apartment thread alive for as long as it exists (hidden included).
class clsfrmwizard : public Launcher {
public:
    // Opens a new wizard, modeless (its Load runs first), with MainFormHandle as MAINHWND and
    // Optr as OBJPTR on its window. Returns without waiting for the GUI thread.
    void NewFormThread(const LaunchArgs& args) override;
};

inline constexpr const char* kWizardProgId = "Vantorel.clsfrmwizard";

// Registers the wizard's creatable class; the program's main calls it once.
void RegisterWizardClass();

} // namespace dialogs::wizard
