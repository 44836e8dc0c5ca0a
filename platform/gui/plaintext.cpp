/*
 * Makes labels and window titles show outside text literally.
 */
#include "plaintext.h"

#include <QLabel>

namespace platform {

void ShowLabelsAsPlainText(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->textFormat() == Qt::AutoText)
            label->setTextFormat(Qt::PlainText);
    }
}

QString PlainWindowTitle(const QString& text) {
    // Each doubled mark shows as one.
    QString title = text;
    // For example, "a[*]b" is stored as "a[*][*]b" and shown as "a[*]b".
    return title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

} // namespace platform
