#pragma once
#include <QStringList>

class QLineEdit;

namespace criteria {

// The address box's completion: while the user types, the box offers the given addresses that
// begin with what has been typed (without regard to case). Replaces an earlier completion.
void EnableAutoComplete(QLineEdit* box, const QStringList& addresses);

} // namespace criteria
