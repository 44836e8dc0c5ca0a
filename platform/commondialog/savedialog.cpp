/*
 * Gets the path to save to from the installed chooser or from Qt's save dialog, then applies one
 * extension rule to either answer.
 */
#include "savedialog.h"

#include "platform/injectable.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
Injectable<SaveChooser> g_chooser;

QString RealChooser(QWidget* parent, const QString& startFolder, const QString& defaultExtension) {
    QFileDialog dialog(parent, QString(), startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultExtension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
} // namespace

void SetSaveChooser(SaveChooser chooser) {
    g_chooser.Set(std::move(chooser));
}

QString ShowSave(QWidget* parent, const QString& startFolder, const QString& defaultExtension) {
    SaveChooser chooser = g_chooser.Get();
    QString path = chooser ? chooser(parent, startFolder, defaultExtension)
                           : RealChooser(parent, startFolder, defaultExtension);
    // The dialog's own default suffix does not reach a chooser's answer, so the rule is repeated
    // here. With "htm", "page" becomes "page.htm" and "page.txt" stays; an empty path must stay
    // empty, or a cancel would turn into a file named ".htm".
    if (!path.isEmpty() && !defaultExtension.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + defaultExtension;
    return path;
}

} // namespace platform
