#pragma once
#include <QString>
#include <QStringList>

class QTextStream;

namespace plugin {

// The host's name as the extension calls it and the browsers look it up.
inline constexpr const char* kHostName = "vantorel.tlbho";
// The extension's id in Chromium and Chrome, fixed by the public key in its manifest.
inline constexpr const char* kChromiumExtensionId = "mcbahollkppemmhdcbkdchanaignnfae";
// The extension's id in Firefox (browser_specific_settings.gecko.id of its manifest).
inline constexpr const char* kGeckoExtensionId = "quokkel@vantorel.example";

// The host manifest for Chromium and Chrome, and the one for Firefox, naming hostPath.
QByteArray ChromiumHostManifest(const QString& hostPath);
QByteArray FirefoxHostManifest(const QString& hostPath);

// The files the host manifests go to: Chromium's and Chrome's NativeMessagingHosts under the
// configuration folder ($XDG_CONFIG_HOME, default ~/.config), then Firefox's under ~/.mozilla.
QStringList HostManifestPaths();

// TLBHO --install: writes the host manifests for hostPath and tells on out what was written and
// how to load the extension from the program folder. Returns the exit code: 1 when a manifest
// could not be written.
int Install(const QString& hostPath, const QString& programFolder, QTextStream& out);

} // namespace plugin
