#pragma once
#include "store/launcher.h"

namespace worker {

// The creatable class "Vantorel.MTDemo": one object per search run, on a thread of its own.
// NewFormThread creates the hidden worker window for the search id (args.Arg, as text) and
// returns while the window runs on.
class MTDemo : public Launcher {
public:
    void NewFormThread(const LaunchArgs& args) override;
};

inline constexpr const char* kWorkerProgId = "Vantorel.MTDemo";

// Registers the worker's creatable class; the program's main calls it once.
void RegisterWorkerClasses();

} // namespace worker
