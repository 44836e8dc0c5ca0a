#pragma once

#include <QString>

class QWidget;

namespace platform {

// Keywords, addresses, page text, log lines and file names come from outside. A label left to
// guess its text's format reads such text as markup when it looks like some: an <img> makes it
// load a file, a link makes it clickable. Every window calls this once its labels are made:
// each label under it that would guess shows its text as plain text instead. A label made
// rich on purpose (a link of ours) keeps its format, and escapes any outside text it holds
// (QString::toHtmlEscaped).
void ShowLabelsAsPlainText(QWidget* window);

// A window title that shows the text as it is. The title bar reads "[*]" as the mark of
// unsaved changes and drops it; an address may hold it.
QString PlainWindowTitle(const QString& text);

} // namespace platform
