#pragma once

// Every key of the settings store (application "Vantorel", section "Settings") and, per reader,
// the default that reader applies when it finds no value. This is the one place where key names
// and defaults are written; readers use these entries with store::GetSetting(SettingRead).
//
// Flags have one spelling per key; each reader tests them its own way: exactly, as a truth
// value (store::ReadBoolean) or as the digit "1". The comments name the way of each reader.
namespace store {

// One key as one reader reads it.
struct SettingRead {
    const char* key;
    const char* def = "";           // the reader's default; "" for a reader without one
    bool emptyMeansDefault = false; // the reader also takes the default for an empty value
};

namespace key {
inline constexpr const char* kConnectionString = "ConnectionString"; // written by nobody
inline constexpr const char* kLogEvents = "LogEvents";               // "True"/"False"
inline constexpr const char* k24Hours = "24Hours";                   // "True"/"False"
inline constexpr const char* kStartHour = "StartHour";               // as typed
inline constexpr const char* kStartType = "StartType";               // "AM"/"PM" as typed
inline constexpr const char* kEndHour = "EndHour";
inline constexpr const char* kEndType = "EndType";
inline constexpr const char* kRefRate = "RefRate";               // seconds, 4 to 89
inline constexpr const char* kSMTPMaxThreads = "SMTPMaxThreads"; // "1" to "64"
inline constexpr const char* kDisplayTime = "DisplayTime";       // seconds, "1" to "60"
inline constexpr const char* kDNSound = "DNSound";               // full path of a .wav file
inline constexpr const char* kPlayDNSound = "PlayDNSound";       // "True"/"False"
inline constexpr const char* kMailFrom = "MailFrom";
inline constexpr const char* kMailFromName = "MailFromName";
inline constexpr const char* kSMTPHost = "SMTPHost";
inline constexpr const char* kSMTPUsername = "SMTPUsername";
inline constexpr const char* kSMTPPassword = "SMTPPassword"; // protected (platform::Protect)
inline constexpr const char* kSMTPAuth = "SMTPAuth";         // "true"/"false"
inline constexpr const char* kSMTPSSL = "SMTPSSL";           // "1"/"0"
inline constexpr const char* kSMTPAddDelay = "SMTPAddDelay"; // seconds
inline constexpr const char* kSubject = "Subject";           // with %keyword% ... placeholders
inline constexpr const char* kMailType = "MailType";         // always "SMTP"
inline constexpr const char* kProfileName = "ProfileName";
inline constexpr const char* kEnableSeconds = "EnableSeconds"; // "true"/"false", written by nobody
inline constexpr const char* kDisplayInactive = "DisplayInactive"; // "true"/"false"
inline constexpr const char* kAutoStart = "AutoStart";             // "true"/"false", read by nobody
inline constexpr const char* kSupportEmail = "SupportEmail";       // written by nobody
inline constexpr const char* kSupportURL = "SupportURL";           // written by nobody
} // namespace key

// The subjects offered to new searches.
inline constexpr const char* kEditorSubject = "Vantorel keyword: %keyword%";
inline constexpr const char* kFullSubject = "Vantorel: Keyword: %keyword% %status% @ %url%";

// Defaults of the mail senders.
inline constexpr const char* kDefaultMailFrom = "vantorel@localhost";
inline constexpr const char* kDefaultSupportEmail = "support@tolvenar.example";
inline constexpr const char* kDefaultMailFromName = "Vantorel";
// The maker's support page, opened by Technical Support and the About box; a placeholder
// until it is set.
inline constexpr const char* kDefaultSupportURL = "https://support.tolvenar.example/";

// Readers. ConnectionString's default depends on the program folder: store::ConnectionString().
// The options dialog's DNSound default is the program folder's quokkel.wav (kSoundFileName).
namespace setting {
// Main window start-up: truth value. Worker and options dialog: exactly "True".
inline constexpr SettingRead LogEvents{key::kLogEvents, "True"};
// Scheduler: truth value. Options dialog: exactly "True".
inline constexpr SettingRead AllDay{key::k24Hours, "True"};
inline constexpr SettingRead StartHour{key::kStartHour, "12"}; // scheduler, options dialog
inline constexpr SettingRead StartType{key::kStartType, "AM"};
inline constexpr SettingRead EndHour{key::kEndHour, "12"};
inline constexpr SettingRead EndType{key::kEndType, "PM"};
inline constexpr SettingRead RefRate{key::kRefRate, "20"};               // options dialog
inline constexpr SettingRead SMTPMaxThreads{key::kSMTPMaxThreads, "10"}; // worker, options
inline constexpr SettingRead DisplayTime{key::kDisplayTime, "7"};        // popup, options
inline constexpr SettingRead DNSoundOfPopup{key::kDNSound};              // no default
inline constexpr const char* kSoundFileName = "quokkel.wav";
// Popup: truth value. Options dialog: exactly "True".
inline constexpr SettingRead PlayDNSound{key::kPlayDNSound, "True"};
// Mail senders (notification and Send Configuration), also for an empty value.
inline constexpr SettingRead MailFromOfMail{key::kMailFrom, kDefaultMailFrom, true};
inline constexpr SettingRead MailFromOfOptions{key::kMailFrom};
inline constexpr SettingRead MailFromNameOfMail{key::kMailFromName, kDefaultMailFromName};
inline constexpr SettingRead MailFromNameOfOptions{key::kMailFromName};
// Everybody: empty; an empty value makes the wizard offer the options dialog.
inline constexpr SettingRead SMTPHost{key::kSMTPHost};
// Mail senders read these two only when SMTPAuth is exactly "true".
inline constexpr SettingRead SMTPUsername{key::kSMTPUsername};
inline constexpr SettingRead SMTPPassword{key::kSMTPPassword};
inline constexpr SettingRead SMTPAuth{key::kSMTPAuth}; // mail senders: exactly "true"
// Mail senders: digit "1". Options dialog: the digit sets the check box.
inline constexpr SettingRead SMTPSSL{key::kSMTPSSL, "0"};
inline constexpr SettingRead SMTPAddDelay{key::kSMTPAddDelay, "0"}; // options dialog
inline constexpr SettingRead SubjectOfEditor{key::kSubject, kEditorSubject};
// The wizard at its start; ticking its Email box offers kEditorSubject instead.
inline constexpr SettingRead SubjectOfWizard{key::kSubject, kFullSubject};
inline constexpr SettingRead SubjectOfOptions{key::kSubject, kFullSubject};
inline constexpr SettingRead MailType{key::kMailType, "SMTP"};        // options dialog
inline constexpr SettingRead ProfileName{key::kProfileName, "JMail"}; // options dialog
// The wizard, and the browser add-on's dialog under the application "Tamblewick": truth value.
inline constexpr SettingRead EnableSeconds{key::kEnableSeconds, "false"};
inline constexpr SettingRead DisplayInactive{key::kDisplayInactive, "true"}; // truth value
inline constexpr SettingRead SupportEmail{key::kSupportEmail, kDefaultSupportEmail, true};
// Technical Support and the About box, also for a blank value: store::SupportURL().
inline constexpr SettingRead SupportURL{key::kSupportURL, kDefaultSupportURL};
} // namespace setting

} // namespace store
