// Shows the options dialog on a real display and saves a picture of each of its three pages:
//   settings_demo <output folder>
// Writes options-email.png, options-hours.png and options-general.png. Used by
// scripts/screenshots with its own settings and program folders.
#include "dialogs/settings/frmsettings.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QWidget owner;
    dialogs::frmSettings* dialog = dialogs::frmSettings::ShowFor(&owner);
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("TabStrip1"));
    const char* names[] = {"options-email.png", "options-hours.png", "options-general.png"};
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        for (int n = 0; n < 20; ++n) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        if (!dialog->grab().save(out + QLatin1Char('/') + QLatin1String(names[i])))
            return 1;
    }
    return 0;
}
