// Shows the status detail viewer and the address test side by side for a few seconds, for the
// screenshots: dialogs_demo [seconds]
#include "dialogs/detail/frmdetail.h"
#include "dialogs/testurl/frmtesturl.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vantorel"));
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;

    // Both unload themselves when closed, as at the end of the demo.
    auto& detail = *new frmDetail([] {
        return QStringLiteral(
            "<html><head><title>Quokka news</title></head>\n<body>\n<h1>Quokka sightings this "
            "week</h1>\n<p>A family of quokkas was seen near the ferry landing on Tuesday "
            "morning; the rangers ask visitors to keep their distance and not to feed them.</p>\n"
            "<p>Next guided walk: Saturday, 9:00.</p>\n</body></html>");
    });
    detail.move(20, 20);
    detail.show();

    auto& test = *new frmTestURL;
    test.lblurl->setText(QStringLiteral("www.example.com/news/"));
    test.move(20, 460);
    test.show();

    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
