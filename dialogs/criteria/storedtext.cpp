#include "storedtext.h"

#include <QLineEdit>
#include <QVariant>

#include <algorithm>

namespace criteria {
namespace {

// The limit the box was made with, kept on the box while a stored value has raised it.
constexpr const char* kTypingLimit = "typingLimit";

} // namespace

void ShowStored(QLineEdit* box, const QString& text) {
    QVariant limit = box->property(kTypingLimit);
    if (!limit.isValid()) {
        limit = box->maxLength();
        box->setProperty(kTypingLimit, limit);
    }
    box->setMaxLength(std::max(limit.toInt(), int(text.size())));
    box->setText(text);
    // setText leaves the cursor at the end, which scrolls a long value to its end.
    box->setCursorPosition(0);
}

} // namespace criteria
