#include "plugin/iebho.h"

#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "plugin/frmadd.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

namespace plugin {
IEBHO::IEBHO() = default;
IEBHO::~IEBHO() = default;

IEBHO::Outcome IEBHO::ScheduleCurrentPage(const QString& address, const QString& selectionHtml) {
    if (address.isEmpty() || address.trimmed() == QLatin1String("about:blank")) {
        platform::MsgBox(
            QStringLiteral("You must navigate to a valid URL before clicking on the quokkel."),
            QStringLiteral("No URL Specified!"));
        return Outcome::NoAddress;
    }
    // A dialog closed with its window button is loaded anew; one hidden by Add keeps its entries.
    if (!dialog_)
        dialog_ = std::make_unique<frmAdd>();
    frmAdd& form = *dialog_;
    form.clearAdded();
    if (!selectionHtml.isEmpty())
        form.txtkeyword->setText(selectionHtml);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    form.move(origin + QPoint(platform::TwipsToPixels(600), platform::TwipsToPixels(300)));
    form.setWindowTitle(
        platform::PlainWindowTitle(QStringLiteral("Schedule search of ") + address.left(100)));
    form.lblurl->setText(address);
    // The browser has the focus; the dialog is what the user asked for, so it comes to front.
    QTimer::singleShot(0, &form, [&form] {
        form.raise();
        form.activateWindow();
    });
    form.txtkeyword->setFocus();
    form.exec();
    if (form.added())
        return Outcome::Added;
    dialog_.reset();
    return Outcome::Closed;
}

QString OutcomeText(IEBHO::Outcome outcome) {
    switch (outcome) {
    case IEBHO::Outcome::NoAddress:
        return QStringLiteral("nourl");
    case IEBHO::Outcome::Added:
        return QStringLiteral("added");
    case IEBHO::Outcome::Closed:
        return QStringLiteral("closed");
    }
    return {};
}

} // namespace plugin
