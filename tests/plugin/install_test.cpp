/*
 * Runs the installer against a temporary home and configuration folder and reads back the host
 * manifests it writes. The extension's own manifest supplies the expected ids, which are first
 * matched with the plugin's constants and then looked for in each browser's file.
 */
#include "plugin/install.h"

#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// A missing or unreadable file gives an empty object, so the comparisons fail with the path in the
// trace instead of stopping the test.
QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Chromium's id of an extension: the first 32 hex digits of the SHA-256 of its public key,
// written with the letters a to p.
QString IdOfKey(const QString& base64Key) {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromBase64(base64Key.toLatin1()),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32);
    QString id;
    // Each hex digit is read as a number and counted on from a: 0 gives a, 3 gives d, f gives p.
    for (const char c : hash)
        id += QChar(u'a' + QByteArray(1, c).toInt(nullptr, 16));
    return id;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv() { qputenv(name_, old_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the literals used here do.
    const char* name_;
    QByteArray old_;
};

TEST(Install, WritesAHostManifestForEachBrowserNamingTheHostAndTheExtension) {
    testing_support::TempFolder temp;
    // Both are set before Install runs, so that its files land in the temporary folder.
    const ScopedEnv home("HOME", temp.file("home"));
    const ScopedEnv config("XDG_CONFIG_HOME", temp.file("config"));
    const QJsonObject extension =
        ReadJson(testing_support::SourceDir() + "/plugin/extension/manifest.json");
    const QString chromiumId = IdOfKey(extension.value("key").toString());
    const QString geckoId = extension["browser_specific_settings"]["gecko"]["id"].toString();
    ASSERT_EQ(chromiumId, plugin::kChromiumExtensionId);
    ASSERT_EQ(geckoId, plugin::kGeckoExtensionId);

    QString printed;
    QTextStream out(&printed);
    // The folder has a space in its name to show that paths reach the manifests and the printed
    // text unchanged.
    EXPECT_EQ(plugin::Install("/opt/my vantorel/TLBHO", "/opt/my vantorel", out), 0);

    const QJsonObject common{
        {"name", "vantorel.tlbho"}, {"path", "/opt/my vantorel/TLBHO"}, {"type", "stdio"}};
    for (const QString& path :
         {temp.file("config/chromium/NativeMessagingHosts/vantorel.tlbho.json"),
          temp.file("config/google-chrome/NativeMessagingHosts/vantorel.tlbho.json"),
          temp.file("home/.mozilla/native-messaging-hosts/vantorel.tlbho.json")}) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject manifest = ReadJson(path);
        for (auto it = common.begin(); it != common.end(); ++it)
            EXPECT_EQ(manifest.value(it.key()), it.value()) << it.key().toStdString();
        // Firefox lists plain extension ids; Chromium browsers list origins, which need the scheme
        // and the closing slash.
        if (path.contains(".mozilla"))
            EXPECT_EQ(manifest.value("allowed_extensions"), QJsonArray{geckoId});
        else
            EXPECT_EQ(manifest.value("allowed_origins"),
                      QJsonArray{"chrome-extension://" + chromiumId + "/"});
    }
    EXPECT_TRUE(printed.contains("/opt/my vantorel/extension")) << printed.toStdString();
}

} // namespace
