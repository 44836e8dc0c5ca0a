#pragma once
#include "store/settingkeys.h"

#include <QString>
#include <optional>

namespace store {

// Settings of the application "Vantorel", section "Settings" (names without regard to case).
QString GetSetting(const QString& key, const QString& def = {});
void SaveSetting(const QString& key, const QString& value);
// A key as one reader of the key table reads it, with that reader's default.
QString GetSetting(const SettingRead& read);

// The Boolean reading of a setting's text: "True" or "False" in any letter case, or a number
// (non-zero is true). Anything else cannot be read.
std::optional<bool> ReadBoolean(const QString& text);
// As ReadBoolean, but a text that cannot be read throws std::runtime_error("Type mismatch").
bool ToBoolean(const QString& text);

// The setting SupportURL, or the default when it is missing or blank.
QString SupportURL();

// The setting ConnectionString, or the default database beside the program file.
QString ConnectionString();

} // namespace store
