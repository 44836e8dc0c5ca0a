/*
 * Registers the native messaging host with the browsers by writing one JSON manifest for each
 * place a browser looks. Install walks the path list, picks the Chromium or the Firefox variant,
 * both built on a shared core, and saves it through Write, which hands a failure back as text. A
 * file that fails does not stop the others, and the loading steps are printed either way.
 */
#include "plugin/install.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

namespace plugin {
namespace {

// The fields both variants share; the callers add the one key that differs, the list of extensions
// allowed to connect. This name and the file name in ManifestFile both come from kHostName,
// because the browsers need the two to match.
QJsonObject CommonManifest(const QString& hostPath) {
    return {{QStringLiteral("name"), QString::fromLatin1(kHostName)},
            {QStringLiteral("description"),
             QStringLiteral("Vantorel: schedule a search of the page you are viewing")},
            {QStringLiteral("path"), hostPath},
            {QStringLiteral("type"), QStringLiteral("stdio")}};
}

QString ConfigHome() {
    // An empty variable counts as unset; taken literally it would give paths such as
    // /chromium/NativeMessagingHosts.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : xdg;
}

QString ManifestFile() {
    return QString::fromLatin1(kHostName) + QStringLiteral(".json");
}

bool Write(const QString& path, const QByteArray& data, QString* error) {
    // QSaveFile does not create folders, and a browser's manifest folder may not exist yet.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot make the folder");
        return false;
    }
    QSaveFile file(path);
    // The checks run left to right with commit last: the data goes to a temporary file that
    // replaces an existing manifest only on commit, so a failed or short write leaves the old one
    // in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QByteArray ChromiumHostManifest(const QString& hostPath) {
    QJsonObject manifest = CommonManifest(hostPath);
    manifest.insert(QStringLiteral("allowed_origins"),
                    QJsonArray{QStringLiteral("chrome-extension://%1/")
                                   .arg(QString::fromLatin1(kChromiumExtensionId))});
    return QJsonDocument(manifest).toJson();
}

QByteArray FirefoxHostManifest(const QString& hostPath) {
    QJsonObject manifest = CommonManifest(hostPath);
    manifest.insert(QStringLiteral("allowed_extensions"),
                    QJsonArray{QString::fromLatin1(kGeckoExtensionId)});
    return QJsonDocument(manifest).toJson();
}

QStringList HostManifestPaths() {
    const QString config = ConfigHome();
    return {config + QStringLiteral("/chromium/NativeMessagingHosts/") + ManifestFile(),
            config + QStringLiteral("/google-chrome/NativeMessagingHosts/") + ManifestFile(),
            QDir::homePath() + QStringLiteral("/.mozilla/native-messaging-hosts/") +
                ManifestFile()};
}

int Install(const QString& hostPath, const QString& programFolder, QTextStream& out) {
    // The browser starts the host by this path from a working folder of its own, so a relative one
    // would not do.
    const QString absolute = QFileInfo(hostPath).absoluteFilePath();
    const QStringList paths = HostManifestPaths();
    int code = 0;
    for (int i = 0; i < paths.size(); ++i) {
        // Relies on HostManifestPaths listing Firefox last: of its three paths, index 2 gets
        // allowed_extensions and 0 and 1 get allowed_origins.
        const bool firefox = i == paths.size() - 1;
        QString error;
        if (Write(paths[i],
                  firefox ? FirefoxHostManifest(absolute) : ChromiumHostManifest(absolute),
                  &error)) {
            out << "Wrote " << paths[i] << "\n";
        } else {
            out << "Could not write " << paths[i] << ": " << error << "\n";
            code = 1;
        }
    }
    out << "\nNow load the extension:\n"
        << "  Chromium or Chrome: open chrome://extensions, turn on Developer mode, press\n"
        << "    \"Load unpacked\" and choose " << programFolder << "/extension\n"
        << "  Firefox: open about:debugging#/runtime/this-firefox, press \"Load Temporary\n"
        << "    Add-on...\" and choose " << programFolder << "/extension/manifest.json\n"
        << "    (or install " << programFolder << "/vantorel-addon.xpi where unsigned add-ons\n"
        << "    are allowed).\n"
        << "Then select words on a page and press the eye in the toolbar.\n";
    out.flush();
    return code;
}

} // namespace plugin
