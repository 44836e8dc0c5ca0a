#include "clsfrmdetail.h"

#include "dialogs/detail/frmdetail.h"
#include "worker/frmevent.h"

#include <QCoreApplication>

namespace dialogs {

CLSFRMDetail::CLSFRMDetail() {
    // The text is read here, on the creating thread, where its worker window lives; the
    // viewer itself is a window and is made on the GUI thread.
    QString text;
    if (worker::frmevent* w = worker::frmevent::OfThisThread())
        text = w->txthtml;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] {
            auto* viewer = new frmDetail([text] { return text; });
            viewer->show();
        },
        Qt::QueuedConnection);
}

void RegisterDetailClass() {
    platform::RegisterClass(QString::fromLatin1(kDetailProgId),
                            [] { return std::make_unique<CLSFRMDetail>(); });
}

} // namespace dialogs
