// Shows the desktop notification popup as a search would, beside a tray icon of its own, for
// the screenshots (scripts/screenshots). Ends by itself after the given seconds (default 6).
#include "platform/shell.h"
#include "platform/tray/tray.h"
#include "platform/window.h"
#include "worker/popup/desktopnotify.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    platform::SetShellOpener([](const QString& t) { std::printf("open %s\n", qPrintable(t)); });
    platform::Window owner;
    platform::tray::AddIcon(owner.hwnd(), platform::tray::kProgramIconId, "AAA", "Vantorel");
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 6;

    worker::popup::DesktopNotifier notifier(
        {[](const QString& t) { std::printf("panel %s\n", qPrintable(t)); },
         [](const QString& l) { std::printf("log %s\n", qPrintable(l)); }});
    // Give the tray host a moment to dock the icon, so the popup is placed from it.
    QTimer::singleShot(1500, &app, [&] {
        notifier.desktopnotify("1", "http://www.example.com/news/today.html", true,
                               "http://www.example.com/news/", "quokka");
        std::fflush(stdout);
    });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
