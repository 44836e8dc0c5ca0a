#include "sidepicture.h"

#include <QApplication>
#include <QPainter>
#include <QThread>

namespace dialogs::wizard {

SidePicture::SidePicture(QWidget* parent)
    : QWidget(parent), picture_(QStringLiteral(":/wizard/side.png")) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

void SidePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x2b, 0x3f, 0x5c));
    if (picture_.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size =
        QSizeF(picture_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - size.width()) / 2.0, 0, size.width(), size.height());
    p.drawPixmap(target, picture_, QRectF(picture_.rect()));
}

} // namespace dialogs::wizard
