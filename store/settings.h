#pragma once
#include <QString>
#include <optional>

namespace store {

// Settings of the application "Vantorel", section "Settings" (names without regard to case).
QString GetSetting(const QString& key, const QString& def = {});
void SaveSetting(const QString& key, const QString& value);

// The Boolean reading of a setting's text: "True" or "False" in any letter case, or a number
// (non-zero is true). Anything else cannot be read.
std::optional<bool> ReadBoolean(const QString& text);
// As ReadBoolean, but a text that cannot be read throws std::runtime_error("Type mismatch").
bool ToBoolean(const QString& text);

// Defaults of the mail settings when they are missing (or, for the first two, empty).
inline constexpr const char* kDefaultMailFrom = "vantorel@localhost";
inline constexpr const char* kDefaultSupportEmail = "support@tolvenar.example";
inline constexpr const char* kDefaultMailFromName = "Vantorel";

// The maker's support page, opened by Technical Support and the About box; a placeholder
// until it is set.
inline constexpr const char* kDefaultSupportURL = "https://support.tolvenar.example/";
// The setting SupportURL, or the default when it is missing or blank.
QString SupportURL();

// The setting ConnectionString, or the default database beside the program file.
QString ConnectionString();

} // namespace store
