#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace platform {

// An open-file dialog that accepts one existing file: the chosen file's full path, or an
// empty text for Cancel. Without a real display nobody can choose, so it is Cancel. Tests
// install their own chooser.
using OpenFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                              const QString& folder, const QString& filter)>;
void SetOpenFileChooser(OpenFileChooser chooser);
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter);

} // namespace platform
