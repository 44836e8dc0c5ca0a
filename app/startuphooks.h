#pragma once
#include <functional>

class frmMain;

// What the main window's start-up and shutdown hand to the other parts of the program
// (notification area, tray eye, wizard). The program's main
// wires them; a part that is not wired does nothing, so the window works on its own in tests.
namespace startup {

struct StartupHooks {
    using Step = std::function<void(frmMain&)>;
    Step trayMenuCaption = [](frmMain&) {};  // start-up step 2
    Step trayIcon = [](frmMain&) {};         // add the tray icon
    Step moveEye = [](frmMain&) {};          // start the tray eye's thread
    Step openWizard = [](frmMain&) {};       // the wizard for an empty list
    Step minimizeShow = [](frmMain&) {};     // the once-per-run notice when the window hides
    Step removeTrayIcon = [](frmMain&) {};   // shutdown step 1
};

StartupHooks& Hooks();

// Wires the empty-list step to open the new-search wizard through its ProgID.
void InstallWizardHook();

} // namespace startup
