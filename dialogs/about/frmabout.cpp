/*
 * Builds and shows the About box, of which ShowAbout keeps at most one loaded at a time. The
 * constructor fills the labels from a VersionInfo, wires the buttons and the licence link, and
 * fixes the window's size last, once the layout holds all its parts. Closing the box deletes it,
 * which clears the shared pointer g_about, so the next ShowAbout builds a new one. The licence and
 * system information actions report failure in a message box.
 */
#include "frmabout.h"

#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "store/helpers.h"
#include "store/settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace about {
namespace {

// A QPointer turns null by itself when the dialog is deleted; a plain pointer would dangle after
// the box is closed.
QPointer<frmAbout> g_about;

// The side picture: an eye over a column of page lines, the program's watch on the web.
class SidePicture : public QWidget {
public:
    explicit SidePicture(QWidget* parent) : QWidget(parent) {}

protected:
    // Nearly all measures are fractions of the widget's size, so the picture follows the height
    // the form ends up with. Later shapes cover earlier ones: background, lines, eye, iris, pupil,
    // highlight.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0, QColor(22, 101, 140));
        sky.setColorAt(1, QColor(38, 50, 72));
        p.fillRect(r, sky);

        // Pages being read: faint lines below the eye.
        p.setPen(QPen(QColor(255, 255, 255, 46), 3, Qt::SolidLine, Qt::RoundCap));
        const qreal left = r.width() * 0.18;
        for (int i = 0; i < 9; ++i) {
            // The lines start at 52% of the height, 16 pixels apart, and stop before the bottom 16
            // pixels. At a height of 200 that makes six lines, from 104 to 184.
            const qreal y = r.height() * 0.52 + i * 16;
            if (y > r.height() - 16)
                break;
            const qreal len = r.width() * (i % 3 == 2 ? 0.40 : 0.64);
            p.drawLine(QPointF(left, y), QPointF(left + len, y));
        }

        // The eye.
        const QPointF c(r.width() / 2, r.height() * 0.30);
        const qreal w = r.width() * 0.72;
        const qreal h = w * 0.56;
        QPainterPath lids;
        lids.moveTo(c.x() - w / 2, c.y());
        // A quadratic curve rises only half way to its control point, so control points h above
        // and below the centre give an eye h high in all, not 2h.
        lids.quadTo(c.x(), c.y() - h, c.x() + w / 2, c.y());
        lids.quadTo(c.x(), c.y() + h, c.x() - w / 2, c.y());
        p.setPen(QPen(QColor(190, 170, 226), 3));
        p.setBrush(Qt::white);
        p.drawPath(lids);
        p.save();
        // Keeps the iris inside the lids. The clip would stay on the painter, so save and restore
        // limit it to the parts of the eye.
        p.setClipPath(lids);
        const qreal iris = h * 0.46;
        QRadialGradient irisFill(c, iris);
        irisFill.setColorAt(0, QColor(52, 168, 196));
        irisFill.setColorAt(1, QColor(22, 101, 140));
        p.setPen(Qt::NoPen);
        p.setBrush(irisFill);
        p.drawEllipse(c, iris, iris);
        p.setBrush(QColor(16, 18, 26));
        p.drawEllipse(c, iris * 0.45, iris * 0.45);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(c + QPointF(-iris * 0.3, -iris * 0.35), iris * 0.16, iris * 0.16);
        p.restore();
    }
};

// A wrapped label gets taller as it gets narrower, which is why the constructor works out the
// form's height from its width.
QLabel* WrappedLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // A minimum, not a fixed width: a longer caption or a larger font can still widen the button.
    button->setMinimumWidth(platform::TwipsToPixels(1650));
    return button;
}

} // namespace

frmAbout::frmAbout(QWidget* owner, const VersionInfo& info)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Widgets may be used only on the GUI thread. The check is there only in builds with
    // assertions on.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setObjectName(QStringLiteral("frmAbout"));
    // Any way of closing the box also deletes it, so a caller must not keep the plain pointer from
    // ShowAbout beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
    setWindowTitle(QStringLiteral("About ") + info.Title);

    Picture1 = new SidePicture(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFixedWidth(platform::TwipsToPixels(2295));

    lblTitle = WrappedLabel(QStringLiteral("lblTitle"), this);
    // Major 2, Minor 5 and Revision 1 appear as "(2.5.1)" after the company name and title.
    lblTitle->setText(QStringLiteral("%1 %2 (%3.%4.%5)")
                          .arg(info.CompanyName, info.Title)
                          .arg(info.Major)
                          .arg(info.Minor)
                          .arg(info.Revision));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    lblTitle->setFont(titleFont);

    lblCopyright = WrappedLabel(QStringLiteral("lblCopyright"), this);
    lblCopyright->setText(info.LegalCopyright);

    lblDescription = WrappedLabel(QStringLiteral("lblDescription"), this);
    // The description starts with a verb in lower case, so the title in front of it makes one
    // sentence.
    lblDescription->setText(info.Title + QLatin1Char(' ') + info.FileDescription);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(QStringLiteral("<a href=\"license\" style=\"color:#0000ff\">View the End User "
                                   "License Agreement</a>"));
    Label1->setTextFormat(Qt::RichText);
    Label1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label1->setCursor(Qt::PointingHandCursor);
    // QLabel does not open links itself unless told to, so "license" is no real address but only
    // sets off this signal.
    connect(Label1, &QLabel::linkActivated, this, [this] { OpenLicense(); });

    lblDisclaimer = WrappedLabel(QStringLiteral("lblDisclaimer"), this);
    lblDisclaimer->setText(
        QStringLiteral("Warning: %1 is provided as is, without warranty of any kind. You may use, "
                       "copy and pass it on only under the terms of its licence agreement.")
            .arg(info.Title));
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    platform::ShowLabelsAsPlainText(this);

    cmdok = Button(QStringLiteral("cmdok"), QStringLiteral("&Ok"), this);
    cmdSysInfo = Button(QStringLiteral("cmdSysInfo"), QStringLiteral("&System Info"), this);
    cmdtechsupport =
        Button(QStringLiteral("cmdtechsupport"), QStringLiteral("&Tech Support"), this);
    // Enter is Ok, and so is Esc: the box only informs.
    cmdok->setDefault(true);
    connect(cmdok, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });
    connect(cmdtechsupport, &QPushButton::clicked, this,
            [] { store::ShellOpen(store::SupportURL()); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdok);
    buttons->addWidget(cmdSysInfo);
    buttons->addWidget(cmdtechsupport);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addSpacing(12);
    bottom->addLayout(buttons);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(16, 16, 16, 14);
    text->addWidget(lblTitle);
    text->addWidget(lblCopyright);
    text->addSpacing(10);
    text->addWidget(lblDescription);
    text->addSpacing(10);
    text->addWidget(Label1);
    text->addStretch(1);
    text->addLayout(bottom);

    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addWidget(Picture1);
    whole->addLayout(text, 1);

    // The form's size, or more when the desktop's font needs it.
    const QSize designed(platform::TwipsToPixels(7905), platform::TwipsToPixels(5640));
    // Fixed sizes do not grow later, so the layout's needs are checked here. The width comes first
    // because the height of the wrapped labels depends on it: a designed width of 500 with a
    // layout minimum of 540 gives 540, and the height is then worked out for 540.
    const int width = qMax(designed.width(), whole->minimumSize().width());
    const int height = qMax(designed.height(), whole->totalHeightForWidth(width));
    setFixedSize(width, height);
    cmdok->setFocus();
}

void frmAbout::StartSysInfo() {
    if (!platform::StartSystemInfoProgram())
        platform::MsgBox(QStringLiteral("System Information Is Unavailable At This Time"),
                         QString::fromLatin1(platform::kApplicationTitle));
}

// Ends in one of three ways: the licence is handed to the shell, the shell's error is shown, or
// the missing file is reported with the folder searched.
void frmAbout::OpenLicense() {
    const QString folder = platform::ProgramFolder();
    const QString path = folder + QStringLiteral("/license.txt");
    if (QFileInfo::exists(path)) {
        // Serves both ways an error can arrive, as a callback and as an exception. It captures
        // nothing, so it stays valid even if it is called after this method has returned.
        const auto failed = [](const std::exception& e) {
            platform::MsgBox(platform::ErrorText(e),
                             QString::fromLatin1(platform::kApplicationTitle));
        };
        try {
            platform::ShellExecuteChecked(QUrl::fromLocalFile(path).toString(), failed);
        } catch (const std::exception& e) {
            failed(e);
        }
        // Without this return the message about a missing file would also appear after the licence
        // was opened.
        return;
    }
    platform::MsgBox(QStringLiteral("The license that is normally located in the directory ") +
                         folder +
                         QStringLiteral(" could not be found or is otherwise available. Please "
                                        "contact Tolvenar for a copy of the license agreement."),
                     QString::fromLatin1(platform::kApplicationTitle));
}

// The owner counts only when a new box is built; a box already loaded keeps the owner it was
// created with.
frmAbout* ShowAbout(QWidget* owner) {
    if (!g_about)
        g_about = new frmAbout(owner);
    g_about->show();
    g_about->raise();
    g_about->activateWindow();
    return g_about;
}

frmAbout* LoadedAbout() {
    return g_about;
}

} // namespace about
