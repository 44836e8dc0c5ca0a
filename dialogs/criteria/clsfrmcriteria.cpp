#include "clsfrmcriteria.h"

#include "dialogs/criteria/frmcriteria.h"
#include "platform/apartment.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <exception>

namespace criteria {
namespace {

// GUI thread only.
QList<QPointer<frmCriteria>>& Editors() {
    static QList<QPointer<frmCriteria>> editors;
    return editors;
}

} // namespace

void clsfrmcriteria::NewFormThread(const LaunchArgs& args) {
    auto* host = new EditorHost;
    host->setCaption(QString::fromLatin1(frmCriteria::kCaption));
    platform::SetProp(host->hwnd(), "MAINHWND", QVariant::fromValue(args.MainFormHandle));
    platform::SetProp(host->hwnd(), "OBJPTR",
                      QVariant::fromValue(reinterpret_cast<quintptr>(args.Optr)));
    const qint64 id = args.Arg.toLongLong();
    // The caller waits for this call on the GUI thread, where the widgets must be made: they
    // are made as soon as it is free. The host's window keeps this thread alive meanwhile.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        delete host;
        throw std::runtime_error("The search editor needs the desktop");
    }
    QMetaObject::invokeMethod(
        app,
        [host, id] {
            frmCriteria* w = nullptr;
            try {
                w = new frmCriteria(host); // runs the load
                // The editor is its host's apartment's window, though it lives here.
                platform::SetWindowOwner(w, host->thread());
                Editors() << w;
                w->setUpdateId(id);
                w->ResetFieldColours();
                w->fillCriteria();
                w->ShowEditor();
            } catch (const std::exception& e) {
                if (!w)
                    host->deleteLater(); // no editor owns it: its thread may end
                platform::MsgBox(platform::ErrorText(e),
                                 QString::fromLatin1(platform::kApplicationTitle));
            }
        },
        Qt::QueuedConnection);
}

void RegisterCriteriaClass() {
    platform::RegisterClass(QString::fromLatin1(kCriteriaProgId),
                            [] { return std::make_unique<clsfrmcriteria>(); });
}

QList<frmCriteria*> OpenEditors() {
    QList<frmCriteria*> open;
    QList<QPointer<frmCriteria>>& editors = Editors();
    editors.removeAll(nullptr);
    for (const QPointer<frmCriteria>& e : editors)
        open << e.data();
    return open;
}

} // namespace criteria
