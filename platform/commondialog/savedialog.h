#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace platform {

// Asks for the name of a file to save: the desktop's save dialog, opened in startFolder.
// Returns the chosen path, or an empty text when the user cancelled. A chosen name without an
// extension gets defaultExtension (given without its dot, "htm"). An existing file is not
// asked about: the caller replaces it.
QString ShowSave(QWidget* parent, const QString& startFolder, const QString& defaultExtension);

// Tests answer the dialog themselves: the chooser gets the same arguments and returns the
// path, or an empty text for a cancel. An empty chooser brings the real dialog back.
using SaveChooser = std::function<QString(QWidget* parent, const QString& startFolder,
                                          const QString& defaultExtension)>;
void SetSaveChooser(SaveChooser chooser);

} // namespace platform
