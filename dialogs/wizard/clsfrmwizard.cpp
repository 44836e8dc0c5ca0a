#include "clsfrmwizard.h"

#include "dialogs/wizard/frmwizard.h"

#include <QApplication>
#include <QThread>

namespace dialogs::wizard {
namespace {

// A window of the apartment thread from the call until the wizard's own window exists, so the
// thread cannot end in between.
class KeepAlive : public QObject, public platform::Window {};

} // namespace

void clsfrmwizard::NewFormThread(const LaunchArgs& args) {
    QThread* owner = QThread::currentThread();
    auto* keepAlive = new KeepAlive;
    const platform::HWND mainHwnd = args.MainFormHandle;
    const quintptr optr = reinterpret_cast<quintptr>(args.Optr);
    auto open = [owner, keepAlive, mainHwnd, optr] {
        auto* w = new frmwizard(owner);
        w->Load();
        w->show();
        w->raise();
        w->activateWindow();
        platform::SetProp(w->hwnd(), "MAINHWND", QVariant::fromValue(mainHwnd));
        platform::SetProp(w->hwnd(), "OBJPTR", QVariant::fromValue(optr));
        keepAlive->deleteLater(); // on its own thread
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
