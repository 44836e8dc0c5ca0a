/*
 * Works out the popup's texts, title, display time, click target and position without touching a
 * window. MakeNotificationTexts and GotoTarget depend on each other: the prefix one puts before
 * the address of a failed search is the one the other strips, so both must change together.
 */
#include "popuplogic.h"

#include "platform/programfolder.h"
#include "store/helpers.h"

#include <algorithm>
#include <cmath>

namespace worker::popup {

NotificationTexts MakeNotificationTexts(const QString& turl, bool fstatus, const QString& URL,
                                        const QString& keyword) {
    const QString target = turl.trimmed().isEmpty() ? URL : turl;
    NotificationTexts t;
    if (fstatus) {
        t.lbl1 = QStringLiteral("'") + keyword + QStringLiteral("' was found");
        t.lbl2 = target;
    } else {
        t.lbl1 = QStringLiteral("'") + keyword + QStringLiteral("' was not found");
        t.lbl2 = QStringLiteral("Attempted URL: ") + target;
    }
    t.panel = QStringLiteral("Desktop Notification: ") + keyword + QStringLiteral(" ") + target;
    return t;
}

QString PopupTitle() {
    return QString::fromLatin1(platform::kApplicationTitle) + QStringLiteral(" Notification");
}

int DisplayTimeMs(const QString& text) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        throw PopupError(13, "Type mismatch");
    // The range is checked after rounding: "2.5" gives 2500, "65.535" just fits and "65.536"
    // throws 380.
    const double ms = std::nearbyint(seconds * 1000.0);
    if (ms < 0 || ms > 65535)
        throw PopupError(380, "Invalid property value");
    return int(ms);
}

QString GotoTarget(const QString& lbl2Text) {
    static const QString kAttempted = QStringLiteral("Attempted URL: ");
    QString text = lbl2Text;
    if (text.left(kAttempted.size()) == kAttempted)
        text = text.mid(kAttempted.size());
    return store::AddressWithScheme(text);
}

// For the reference (1920, 1080) and a size of 4230 by 2040, top is 21600 - 2040 - 5523.12 =
// 14036.88 and left is 38400 - 4230 - 6590.59 = 27579.41.
QPointF PopupPositionTwips(QPoint reference, float widthTwips, float heightTwips) {
    const float y20 = 20.0f * float(reference.y());
    const float x20 = 20.0f * float(reference.x());
    const float top = y20 - heightTwips - 0.2557f * y20;
    const float left = x20 - widthTwips - 0.17163f * x20;
    return {left, top};
}

QPoint KeepInside(QPoint topLeft, QSize size, const QRect& area) {
    if (!area.isValid())
        return topLeft;
    // The max is applied last, so the left edge wins. In an area from 0 to 1920, a window 282 wide
    // at 1839 moves to 1638.
    const int x =
        std::max(area.left(), std::min(topLeft.x(), area.left() + area.width() - size.width()));
    const int y =
        std::max(area.top(), std::min(topLeft.y(), area.top() + area.height() - size.height()));
    return {x, y};
}

} // namespace worker::popup
