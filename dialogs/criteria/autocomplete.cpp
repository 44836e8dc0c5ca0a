#include "autocomplete.h"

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

} // namespace criteria
