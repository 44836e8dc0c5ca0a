/*
 * Paints a picture that covers the whole widget and, over it, a zigzag of joined step dots.
 * Picture and dots both take their place from target(), so a dot stays on the same spot of the
 * picture at any size. setStep() records the step and asks for a repaint; paintEvent() compares it
 * with each dot.
 */
#include "sidepicture.h"

#include <QApplication>
#include <QPainter>
#include <QThread>

namespace dialogs::wizard {
namespace {

// The picture is drawn in 153 x 400 units (scripts/make-wizard-picture); the steps stand in
// the room it leaves below the glass, zigzagging down from (44, 240).
const QSizeF kUnits(153, 400);
constexpr double kDotRadius = 6;
constexpr double kRing = 1.2;

// Odd steps stand 64 units further right: step 0 is (44, 240), step 1 (108, 256), step 6 (44,
// 336).
QPointF StepUnits(int step) {
    return {44.0 + (step % 2) * 64.0, 240.0 + step * 16.0};
}

const QColor kBackground(0x2b, 0x3f, 0x5c);
const QColor kOutline(38, 50, 72);
const QColor kDot(232, 240, 248);
const QColor kLit(242, 201, 76);
const QColor kPath(148, 182, 194); // the dots' colour over the picture's lower background

} // namespace

SidePicture::SidePicture(QWidget* parent)
    : QWidget(parent), picture_(QStringLiteral(":/wizard/side.png")) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

void SidePicture::setStep(int step) {
    if (step_ == step)
        return;
    step_ = step;
    update();
}

QRectF SidePicture::target() const {
    // The larger scale wins: a 100 x 400 widget gets 153 x 400 with left at -26.5, and a 306 x 400
    // one gets 306 x 800, cut below.
    const QSizeF size = kUnits.scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
    return {(width() - size.width()) / 2.0, 0, size.width(), size.height()};
}

QPointF SidePicture::stepCentre(int step) const {
    const QRectF t = target();
    const QPointF u = StepUnits(step);
    return {t.left() + u.x() * t.width() / kUnits.width(),
            t.top() + u.y() * t.height() / kUnits.height()};
}

void SidePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (!picture_.isNull())
        p.drawPixmap(target(), picture_, QRectF(picture_.rect()));

    const double unit = target().width() / kUnits.width();
    p.setPen(QPen(kPath, 2.6 * unit));
    for (int i = 0; i + 1 < kSteps; ++i)
        p.drawLine(stepCentre(i), stepCentre(i + 1));
    for (int i = 0; i < kSteps; ++i) {
        const bool lit = i == step_;
        p.setPen(lit ? Qt::NoPen : QPen(kOutline, kRing * unit));
        p.setBrush(lit ? kLit : kDot);
        // Half of the outline falls outside the radius, so 5.4 plus 0.6 gives plain dots the lit
        // dot's 6 units.
        const double r = (lit ? kDotRadius : kDotRadius - kRing / 2) * unit;
        p.drawEllipse(stepCentre(i), r, r);
    }
}

} // namespace dialogs::wizard
