/*
 * Paints four small icons in code and hands out the one that fits a grid value. The first call of
 * StatePicture draws the whole set and keeps it for the rest of the run; later calls just pick
 * from it. Painting a pixmap needs a living QGuiApplication, so that first call must come after
 * the application object is made.
 */
#include "statepictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVariant>

namespace {

QIcon Draw(int state) {
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (state) {
    case 1: { // play
        QPainterPath path;
        path.moveTo(3, 1.5);
        path.lineTo(11.5, 6.5);
        path.lineTo(3, 11.5);
        path.closeSubpath();
        p.fillPath(path, QColor(0x2e, 0x9d, 0x4f));
        break;
    }
    case 2: // stop
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.drawRoundedRect(QRectF(2, 2, 9, 9), 1.5, 1.5);
        break;
    case 3: // running
        p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 2.2));
        // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock: from twelve
        // o'clock for 270 degrees, which leaves the upper right quarter open.
        p.drawArc(QRectF(2, 2, 9, 9), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1e, 0x6f, 0xd9));
        p.drawEllipse(QPointF(6.5, 6.5), 1.6, 1.6);
        break;
    default: // pause
        p.setBrush(QColor(0xe0, 0x9b, 0x1a));
        p.drawRect(QRectF(3, 2, 2.5, 9));
        p.drawRect(QRectF(7.5, 2, 2.5, 9));
        break;
    }
    return QIcon(pm);
}

} // namespace

QIcon StatePicture(const QVariant& state) {
    static const QIcon pictures[4] = {Draw(0), Draw(1), Draw(2), Draw(3)};
    bool ok = false;
    const qlonglong v = state.toLongLong(&ok);
    if (!ok || state.isNull() || v < 0 || v > 3)
        return pictures[0];
    return pictures[v];
}
