#include "mtdemo.h"

#include "worker/frmevent.h"

namespace worker {

void MTDemo::NewFormThread(const LaunchArgs& args) {
    const QString ID = args.Arg.toString();
    // The window owns itself from here on: it closes (and deletes) itself after its run.
    auto* w = new frmevent(ID);
    w->setCaption(QString::fromLatin1(frmevent::kCaptionPrefix) + ID);
    platform::SetProp(w->hwnd(), "MAINHWND", QVariant::fromValue(args.MainFormHandle));
    platform::SetProp(w->hwnd(), "OBJPTR",
                      QVariant::fromValue(reinterpret_cast<quintptr>(args.Optr)));
}

void RegisterWorkerClasses() {
    platform::RegisterClass(QString::fromLatin1(kWorkerProgId),
                            [] { return std::make_unique<MTDemo>(); });
}

} // namespace worker
