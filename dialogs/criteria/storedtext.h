#pragma once
#include <QString>

class QLineEdit;

namespace criteria {

// Shows a stored value (a column of the row, a setting) whole in a text box, from its
// beginning. A box's length limit is for typing: a longer value raises it to the value's length,
// so typing can change the value but not lengthen it, and a value that fits brings the limit
// back.
void ShowStored(QLineEdit* box, const QString& text);

} // namespace criteria
