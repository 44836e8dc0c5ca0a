/*
 * Hands the request for a file to the installed chooser, or to Qt's own dialog when there is none.
 */
#include "opendialog.h"

#include "platform/injectable.h"

#include <QFileDialog>
#include <QGuiApplication>

namespace platform {
namespace {
Injectable<OpenFileChooser> g_chooser;
}

void SetOpenFileChooser(OpenFileChooser chooser) {
    g_chooser.Set(std::move(chooser));
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
    if (const OpenFileChooser chooser = g_chooser.Get())
        return chooser(parent, caption, folder, filter);
    // Checked after the chooser, so an installed one still answers on these platforms, where a
    // dialog would wait for a user who cannot see it.
    const QString platformName = QGuiApplication::platformName();
    if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        return {};
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

} // namespace platform
