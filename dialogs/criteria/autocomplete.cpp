/*
 * Gives a line edit a completion list, and reads the browser engine's dotted version, either as
 * its major number or as three parts behind a fixed name.
 */
#include "autocomplete.h"

#include "platform/browser/engine.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>

namespace criteria {

void EnableAutoComplete(QLineEdit* box, const QStringList& addresses) {
    auto* completer = new QCompleter(addresses, box);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    if (QCompleter* old = box->completer())
        old->deleteLater();
    box->setCompleter(completer);
}

int IEVersion() {
    return platform::browser::EngineVersion().section(u'.', 0, 0).toInt();
}

QString IEVersionString() {
    // value() gives an empty text for a missing part, where operator[] would be out of range.
    const QStringList parts = platform::browser::EngineVersion().split(u'.');
    return QStringLiteral("Internet Explorer ") + parts.value(0) + u'.' + parts.value(1) + u'.' +
           parts.value(2);
}

} // namespace criteria
