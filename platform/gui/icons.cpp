/*
 * Loads icons by name and sets them on windows, changing nothing when the icon or the window is
 * null.
 */
#include "icons.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

namespace platform {

QIcon LoadIconResource(const QString& name) {
    const QString path = QStringLiteral(":/icons/%1.png").arg(name);
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

void SetFRMIcon(QWidget* window, const QString& name, bool setAsAppIcon) {
    const QIcon icon = LoadIconResource(name);
    if (icon.isNull() || !window)
        return;
    if (setAsAppIcon) {
        QWidget* top = window;
        // A dialog's parent leads to its owner's window, so nested owners are climbed until one
        // has no parent.
        while (top->parentWidget())
            top = top->parentWidget()->window();
        top->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    window->setWindowIcon(icon);
}

} // namespace platform
