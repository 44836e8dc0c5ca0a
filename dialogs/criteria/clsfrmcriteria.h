#pragma once
#include "platform/threadhost.h"
#include "store/launcher.h"

#include <QList>
#include <QObject>
#include <functional>

namespace criteria {

class frmCriteria;

// The editor's side on its own apartment thread: its window handle (caption, MAINHWND, OBJPTR)
// and the thread its connections and log lines run on. Made by the launcher on that thread;
// it goes when its editor goes, and the thread ends with it.
class EditorHost : public platform::ThreadHost {};

// The creatable class "Vantorel.clsfrmcriteria": NewFormThread opens an editor for the search
// id in args.Arg (0 for a new search). The editor's widgets are made on the GUI thread once the
// caller (which waits for this call) is free again.
class clsfrmcriteria : public Launcher {
public:
    void NewFormThread(const LaunchArgs& args) override;
};

inline constexpr const char* kCriteriaProgId = "Vantorel.clsfrmcriteria";

// Registers the editor's creatable class; the program's main calls it once.
void RegisterCriteriaClass();

// GUI thread: the editors that exist (shown or hidden), oldest first.
QList<frmCriteria*> OpenEditors();

} // namespace criteria
