// Built into the tests' own copy of the host TLBHO: a user who presses Add as soon as the
// add-search dialog is shown, so a browser can run the add-on without anyone at the screen.
#include "plugin/frmadd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

namespace {

class PressesAdd : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* form = qobject_cast<plugin::frmAdd*>(watched))
                QTimer::singleShot(0, form->cmdAdd, &QPushButton::click);
        }
        return QObject::eventFilter(watched, event);
    }
};

void Install() {
    QCoreApplication::instance()->installEventFilter(new PressesAdd(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
