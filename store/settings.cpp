/*
 * Reads and writes the program's settings in the platform's user store under one fixed application
 * and section. The other readers build on the two-argument GetSetting, adding a default or
 * cleaning the value, while ReadBoolean and ToBoolean turn text into truth values.
 */
#include "settings.h"

#include "platform/db.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"

#include <stdexcept>

namespace store {
namespace {
const QString kApplication = QString::fromLatin1(platform::kApplicationTitle);
const QString kSection = QStringLiteral("Settings");
} // namespace

QString GetSetting(const QString& key, const QString& def) {
    return platform::GetSetting(kApplication, kSection, key, def);
}

void SaveSetting(const QString& key, const QString& value) {
    platform::SaveSetting(kApplication, kSection, key, value);
}

QString GetSetting(const SettingRead& read) {
    const QString def = QString::fromUtf8(read.def);
    const QString value = GetSetting(QString::fromLatin1(read.key), def);
    // Without the flag, a value stored as empty comes back empty, not as the default.
    return read.emptyMeansDefault && value.isEmpty() ? def : value;
}

std::optional<bool> ReadBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Any number other than zero is true: "-1" gives true, "0" false, while "yes" or an empty text
    // gives no value, which makes ToBoolean throw.
    bool ok = false;
    const double number = t.toDouble(&ok);
    if (ok)
        return number != 0.0;
    return std::nullopt;
}

bool ToBoolean(const QString& text) {
    const auto value = ReadBoolean(text);
    if (!value)
        throw std::runtime_error("Type mismatch");
    return *value;
}

QString ConnectionString() {
    return GetSetting(QString::fromLatin1(key::kConnectionString),
                      platform::db::DefaultConnectionString(platform::ProgramFolder()));
}

QString SupportURL() {
    // Trimming comes first, so a value of blanks alone also yields the default.
    const QString url = GetSetting(QString::fromLatin1(key::kSupportURL)).trimmed();
    return url.isEmpty() ? QString::fromLatin1(kDefaultSupportURL) : url;
}

} // namespace store
