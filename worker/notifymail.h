#pragma once
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How a notification mail is made from its template, free of the worker, the database and the
// mail server, so every rule can be stated as a table of cases.
namespace worker {

// A placeholder and its value. The value is asked for only when the placeholder occurs; no
// value stands for a NULL column, which leaves the placeholder as it is.
struct Placeholder {
    QString name;
    std::function<std::optional<QString>()> value;
};

// Replaces the placeholders in their order, each everywhere and case-sensitively, in the
// template's own text as the earlier ones left it; the text a placeholder inserted is never
// searched again. onNull is called for each placeholder that occurs but has no value.
QString ExpandPlaceholders(QString text, const QList<Placeholder>& placeholders,
                           const std::function<void()>& onNull = {});

// What the placeholders of a mail stand for.
struct MailValues {
    QString now;
    std::optional<QString> email; // the recipients text as stored
    std::optional<QString> keyword;
    QString url; // the page address of the run
    QString id;
    QString pos;       // the found position
    QString targeturl; // the target address
    std::function<QString()> translatedText;
    QString originalText;
    QString computerName;
    QString host;
    QString mailFrom;
    QString mailFromName;
    bool found = false;
};

// The body's fifteen placeholders and the subject's four, in their order.
QList<Placeholder> BodyPlaceholders(const MailValues& v);
QList<Placeholder> SubjectPlaceholders(const MailValues& v);

// One entry of a recipients text: "address" or "address, display name".
struct RecipientEntry {
    QString name;
    QString address;
    bool operator==(const RecipientEntry&) const = default;
};
// Entries are separated by ";". With a comma, the address is the text before the first one and
// the name the text after it, both trimmed; without, the entry untrimmed is the address. Blank
// entries (as a trailing ";" leaves) are passed over.
QList<RecipientEntry> ParseRecipients(const QString& text);

// A template whose name ends "htm" or "html" (exactly as written) makes an HTML mail.
bool IsHtmlTemplate(const QString& templateName);

// The page text with its root-relative links (href=/..., in lower or upper case, quoted or
// not) made absolute against the root of the address.
QString TranslateUrls(const QString& text, const QString& address);

// The search id as the mail's key: its number, 0 when the text is none.
qint32 MailKey(const QString& id);

} // namespace worker
