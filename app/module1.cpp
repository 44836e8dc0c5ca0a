#include "module1.h"

#include "app/frmmain.h"
#include "store/commandline.h"
#include "platform/programfolder.h"

frmMain* Main() {
    const store::Switches switches =
        store::ReadSwitches(store::GetCommandLine(store::ProcessCommandLine()));
    if (platform::FindWindowByCaption(QString::fromLatin1(platform::kApplicationTitle)) != 0)
        return nullptr; // an object thread of this very process: nothing to do here
    // A second process is recognised by the instance lock in the window's start-up.
    auto* window = new frmMain;
    window->Load();
    if (!switches.background && !window->isVisible())
        window->show();
    return window;
}
