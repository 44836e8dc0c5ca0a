/*
 * Opens a new-search wizard for the calling thread: the WizardHost is made on that thread, then
 * the window is built, loaded and shown on the GUI thread, at once when the caller is already
 * there and queued otherwise. RegisterWizardClass makes the class creatable by its name.
 */
#include "clsfrmwizard.h"

#include "dialogs/wizard/frmwizard.h"
#include "dialogs/wizard/wizardhost.h"

#include <QApplication>
#include <QThread>

namespace dialogs::wizard {

void clsfrmwizard::NewFormThread(const LaunchArgs& args) {
    // The host keeps this thread alive until the wizard exists, and then with it.
    auto* host = new WizardHost;
    // Copied out of args, since a queued open runs after this method has returned.
    const platform::HWND mainHwnd = args.MainFormHandle;
    const quintptr optr = reinterpret_cast<quintptr>(args.Optr);
    auto open = [host, mainHwnd, optr] {
        auto* w = new frmwizard(host);
        w->Load();
        w->show();
        w->raise();
        w->activateWindow();
        platform::SetProp(w->hwnd(), "MAINHWND", QVariant::fromValue(mainHwnd));
        platform::SetProp(w->hwnd(), "OBJPTR", QVariant::fromValue(optr));
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        open();
    else
        QMetaObject::invokeMethod(app, open, Qt::QueuedConnection);
}

void RegisterWizardClass() {
    platform::RegisterClass(QString::fromLatin1(kWizardProgId),
                            [] { return std::make_unique<clsfrmwizard>(); });
}

} // namespace dialogs::wizard
