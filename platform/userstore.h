#pragma once
#include <QString>
#include <stdexcept>

namespace platform {

// The per-user settings store: $XDG_CONFIG_HOME/<application>/settings.ini (default
// ~/.config), one INI section per section. Section and key names are matched without regard
// to case. Writes are atomic (temporary file and rename) under a lock; the file has mode 0600.
// A value is read as it stands after "=", without the blanks around it; only "\\", "\r" and
// "\n" stand for a backslash, CR and LF. A value that begins or ends with blanks is written in
// double quotes, and a quoted value whose inside begins or ends with a blank reads as that inside.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString ConfigFolder(const QString& application);

// The stored value, or def when the key (or the file) is missing.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& def = {});
// Throws StoreError when the value cannot be written.
void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value);
// Removes the key; with no key, the whole section. Throws StoreError when it cannot be written.
void DeleteSetting(const QString& application, const QString& section, const QString& key = {});

// Values protected for the current user (passwords): AES-256-GCM under a per-user key file
// (mode 0600) beside the store, marked by a prefix. Unprotect returns a value without the
// prefix unchanged, so clear text is still read; a protected value that does not decrypt
// gives an empty text. Protect throws StoreError when the key cannot be read or made; an
// empty text stays empty.
QString Protect(const QString& clearText);
QString Unprotect(const QString& stored);
bool IsProtected(const QString& stored);

} // namespace platform
