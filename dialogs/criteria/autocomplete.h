#pragma once
#include <QStringList>

class QLineEdit;

namespace criteria {

// The address box's completion: while the user types, the box offers the given addresses that
// begin with what has been typed (without regard to case). Replaces an earlier completion.
void EnableAutoComplete(QLineEdit* box, const QStringList& addresses);

// The browser engine stands where the shell's browser library was: its major version (address
// completion is on from 5), and its version as "Internet Explorer major.minor.patch".
int IEVersion();
QString IEVersionString();

} // namespace criteria
