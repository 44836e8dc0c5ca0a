// Opens the new-search wizard on a real display and saves a picture of each of its pages,
// for the screenshots (scripts/screenshots):
//   wizard_demo <program folder> <output folder>
// Page 5 is shown with Email and Run ticked, as a user fills it.
#include "dialogs/wizard/frmwizard.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: wizard_demo <program folder> <output folder>\n");
        return 2;
    }
    platform::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    platform::SetQuestionSink([](const QString&, const QString&) { return false; });
    dialogs::wizard::frmwizard w;
    w.Load();
    w.show();
    const auto settle = [] {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QThread::msleep(30);
        }
    };
    settle();
    for (int page = 0; page < dialogs::wizard::frmwizard::kPages; ++page) {
        if (page > 0)
            w.cmdnextClick();
        if (page == 1)
            w.txturl->setText(QStringLiteral("http://www.example.com/news/"));
        if (page == 2)
            w.txtkeyword->setText(QStringLiteral("quokka"));
        if (page == 5) {
            w.chkemail->setChecked(true);
            w.txtemail->setText(QStringLiteral("me@example.com"));
            w.chkrun->setChecked(true);
            w.txtrun->setText(QStringLiteral("notify-send Found"));
        }
        settle();
        const QString file = out + QStringLiteral("/wizard-page-%1.png").arg(page);
        if (!w.grab().save(file))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
    return 0;
}
