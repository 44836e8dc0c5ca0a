#include "frmballoon.h"

#include "platform/gui/icons.h"
#include "platform/gui/plaintext.h"
#include "platform/shell.h"
#include "platform/tray/tray.h"
#include "worker/popup/popuplogic.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextOption>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace worker::popup {
namespace {

using platform::TwipsToPixels;

QRect Twips(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

} // namespace

TextBox::TextBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void TextBox::setText(const QString& text) {
    text_ = text;
    update();
}

void TextBox::setUnderlined(bool on) {
    if (underline_ == on)
        return;
    underline_ = on;
    update();
}

void TextBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setUnderline(underline_);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.drawText(QRectF(rect()), text_, option);
}

void TextBox::enterEvent(QEnterEvent*) {
    emit entered();
}

// A move over a text box is the box's own, not the background's.
void TextBox::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
}

CloseBox::CloseBox(QWidget* parent) : QLabel(parent) {}

void CloseBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

void CloseBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    update();
    if (rect().contains(e->position().toPoint()))
        emit clicked();
}

void CloseBox::paintEvent(QPaintEvent* e) {
    QLabel::paintEvent(e);
    if (!pressed_)
        return;
    // The pressed look: a sunken three-dimensional border.
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

frmBalloon::frmBalloon(const QString& displayTime, int intervalMs, const QString& loadedAt)
    // A tool tip window: never activated, above the others, outside the window manager's
    // decoration, placing and task bar.
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    setObjectName(QStringLiteral("frmBalloon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFixedSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);

    // The band across the top in the colours of an active title bar.
    const QPalette system = QApplication::palette();
    Shape1 = new QWidget(this);
    Shape1->setGeometry(Twips(0, 0, 4335, 400));
    Shape1->setAutoFillBackground(true);
    QPalette band = Shape1->palette();
    band.setColor(QPalette::Window, system.color(QPalette::Active, QPalette::Highlight));
    band.setColor(QPalette::WindowText, system.color(QPalette::Active, QPalette::HighlightedText));
    Shape1->setPalette(band);

    LBLTITLE = new QLabel(this);
    LBLTITLE->setGeometry(Twips(0, 60, 3615, 315));
    LBLTITLE->setPalette(band);
    LBLTITLE->setAutoFillBackground(true);
    QFont titleFont = LBLTITLE->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    LBLTITLE->setFont(titleFont);
    // Off the left edge by the margin the texts keep from the picture.
    LBLTITLE->setIndent(TwipsToPixels(1320 - 1200));

    Picture2 = new CloseBox(this);
    Picture2->setPixmap(QPixmap(QStringLiteral(":/popup/close.png")));
    Picture2->setGeometry(Twips(3840, 0, 390, 390));
    Picture2->setAlignment(Qt::AlignCenter);
    Picture2->setAutoFillBackground(true);
    QPalette closePalette = Picture2->palette();
    closePalette.setColor(QPalette::Window, system.color(QPalette::Active, QPalette::Window));
    Picture2->setPalette(closePalette);
    connect(Picture2, &CloseBox::clicked, this, &QWidget::close);

    // The picture sizes itself to its image.
    Picture1 = new QLabel(this);
    const QPixmap eye(QStringLiteral(":/popup/eye.png"));
    Picture1->setPixmap(eye);
    Picture1->setGeometry(QRect(QPoint(TwipsToPixels(0), TwipsToPixels(480)), eye.size()));
    Picture1->setCursor(Qt::PointingHandCursor);

    lbl1 = new TextBox(this);
    lbl1->setGeometry(Twips(1320, 480, 2775, 615));
    lbl1->setText(QStringLiteral("Text1"));

    lbl2 = new TextBox(this);
    lbl2->setGeometry(Twips(1320, 1200, 2775, 735));
    lbl2->setText(QStringLiteral("Text1"));
    lbl2->setCursor(Qt::PointingHandCursor);
    connect(lbl2, &TextBox::entered, this, [this] { lbl2->setUnderlined(true); });

    // Below the visible area, as the window's height leaves it.
    Label1 = new QLabel(this);
    Label1->setGeometry(Twips(960, 2400, 2415, 255));
    platform::ShowLabelsAsPlainText(this);

    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, &QWidget::close);

    // The load.
    LBLTITLE->setText(PopupTitle());
    txtdisplaytime_ = displayTime;
    Timer1->setInterval(intervalMs);
    if (intervalMs > 0) // an interval of 0 is a timer that never fires
        Timer1->start();
    Label1->setText(loadedAt);
    place();
}

frmBalloon::~frmBalloon() = default;

void frmBalloon::place() {
    const QPoint reference = platform::tray::PopupReferencePoint();
    const QPointF twips = PopupPositionTwips(reference, kWidthTwips, kHeightTwips);
    const QPoint pixels(int(std::lround(twips.x() / 15.0)), int(std::lround(twips.y() / 15.0)));
    // The formula was made for a tray at the bottom right; a desktop whose panel sits elsewhere
    // would put the popup off the screen, so it is kept inside the screen's available area.
    QScreen* screen = QGuiApplication::screenAt(reference - QPoint(1, 1));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(screen ? KeepInside(pixels, size(), screen->availableGeometry()) : pixels);
}

void frmBalloon::setTexts(const QString& text1, const QString& text2) {
    lbl1->setText(text1);
    lbl2->setText(text2);
}

void frmBalloon::DisplayNotification() {
    show();
    raise();
}

void frmBalloon::GotoURL() {
    platform::ShellExecute(GotoTarget(lbl2->text()));
}

int frmBalloon::timer1Interval() const {
    return Timer1->interval();
}
bool frmBalloon::timer1Active() const {
    return Timer1->isActive();
}

void frmBalloon::mouseReleaseEvent(QMouseEvent* e) {
    // Clicks on the picture, the texts and the background all reach here.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        // An address that cannot be opened is dropped: nothing may leave an event handler.
        try {
            GotoURL();
        } catch (...) {
        }
    }
}

void frmBalloon::mouseMoveEvent(QMouseEvent*) {
    lbl2->setUnderlined(false);
}

void frmBalloon::paintEvent(QPaintEvent*) {
    // The fixed thin border.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Active, QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace worker::popup
