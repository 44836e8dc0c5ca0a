/*
 * Builds a notification mail's text from a template, and also reads recipient lists and rewrites
 * page links, keeping no state between calls. BodyPlaceholders and SubjectPlaceholders pair each
 * name with a callable that yields its value. ExpandPlaceholders walks such a list in order and
 * calls only for names that occur. The order matters, because each replacement changes the
 * template text that later names are matched against.
 */
#include "worker/notifymail.h"

#include <algorithm>
#include <vector>

namespace worker {

QString ExpandPlaceholders(QString text, const QList<Placeholder>& placeholders,
                           const std::function<void()>& onNull) {
    // The text as pieces: the template's own text, searched for placeholders, and the values
    // that placeholders put in, which are never searched again. A page that holds placeholders
    // can then neither pull in the settings nor multiply itself.
    struct Piece {
        QString text;
        bool inserted;
    };
    std::vector<Piece> pieces{{std::move(text), false}};
    // A name that occurs only inside an inserted value does not count, so its value is not asked
    // for either.
    const auto occurs = [&pieces](const QString& name) {
        return std::any_of(pieces.begin(), pieces.end(), [&name](const Piece& p) {
            return !p.inserted && p.text.contains(name);
        });
    };
    for (const Placeholder& p : placeholders) {
        if (!occurs(p.name))
            continue;
        const std::optional<QString> value = p.value();
        // A null value leaves the name in the text, and onNull runs once for this entry however
        // often the name occurs.
        if (!value) {
            if (onNull)
                onNull();
            continue;
        }
        // One piece can become several, so the list is rebuilt: "a%id%b" with the value "7"
        // becomes "a", an inserted "7" and "b".
        std::vector<Piece> next;
        next.reserve(pieces.size());
        for (Piece& piece : pieces) {
            // Because the two sides join, a later name can form across the gap: with an empty
            // %now%, "%u%now%rl%" becomes "%url%", which is then expanded in its turn.
            if (piece.inserted || value->isEmpty()) {
                // An empty value inserts nothing: the template's text on both sides joins, as
                // it always has.
                if (!piece.inserted)
                    piece.text.remove(p.name);
                next.push_back(std::move(piece));
                continue;
            }
            // The search resumes just behind each match. This relies on names not being empty,
            // since an empty one would never move it forward.
            qsizetype from = 0;
            for (qsizetype at; (at = piece.text.indexOf(p.name, from)) >= 0;
                 from = at + p.name.size()) {
                next.push_back({piece.text.mid(from, at - from), false});
                next.push_back({*value, true});
            }
            next.push_back({piece.text.mid(from), false});
        }
        pieces = std::move(next);
    }
    // The total length is summed first so that the joined text is allocated once.
    qsizetype size = 0;
    for (const Piece& piece : pieces)
        size += piece.text.size();
    QString out;
    out.reserve(size);
    for (const Piece& piece : pieces)
        out += piece.text;
    return out;
}

namespace {

// The text is captured by value, so the list may outlive the MailValues it was built from. An
// empty text still counts as a value and removes the placeholder.
std::function<std::optional<QString>()> Fixed(const QString& text) {
    return [text] { return std::optional<QString>(text); };
}

// Passes the optional through unchanged, so a NULL column reaches ExpandPlaceholders as "no value"
// and not as an empty text.
std::function<std::optional<QString>()> Column(const std::optional<QString>& value) {
    return [value] { return value; };
}

QString StatusText(bool found) {
    return found ? QStringLiteral("Found") : QStringLiteral("Not Found");
}

} // namespace

QList<Placeholder> BodyPlaceholders(const MailValues& v) {
    // A copy of the function, so that the closure below does not refer to v. If it is unset, the
    // placeholder is replaced by an empty text.
    auto translated = v.translatedText;
    return {
        {QStringLiteral("%now%"), Fixed(v.now)},
        {QStringLiteral("%email%"), Column(v.email)},
        {QStringLiteral("%keyword%"), Column(v.keyword)},
        {QStringLiteral("%url%"), Fixed(v.url)},
        {QStringLiteral("%id%"), Fixed(v.id)},
        {QStringLiteral("%pos%"), Fixed(v.pos)},
        {QStringLiteral("%targeturl%"), Fixed(v.targeturl)},
        // Written without its closing "%" since the first templates; kept so they still work.
        {QStringLiteral("%translatedurltext"),
         [translated] { return std::optional<QString>(translated ? translated() : QString()); }},
        {QStringLiteral("%originalurltext%"), Fixed(v.originalText)},
        {QStringLiteral("%computername%"), Fixed(v.computerName)},
        {QStringLiteral("%strhost%"), Fixed(v.host)},
        {QStringLiteral("%mailfrom%"), Fixed(v.mailFrom)},
        {QStringLiteral("%mailfromname%"), Fixed(v.mailFromName)},
        {QStringLiteral("%found%"),
         Fixed(v.found ? QStringLiteral("True") : QStringLiteral("False"))},
        {QStringLiteral("%status%"), Fixed(StatusText(v.found))},
    };
}

// Names outside this list, such as %id%, stay in the subject as written. Here %url% comes before
// %now%, the reverse of the body, which decides who gets a shared "%": "%now%url%" loses its %url%
// here, but its %now% in the body.
QList<Placeholder> SubjectPlaceholders(const MailValues& v) {
    return {
        {QStringLiteral("%keyword%"), Column(v.keyword)},
        {QStringLiteral("%url%"), Fixed(v.url)},
        {QStringLiteral("%now%"), Fixed(v.now)},
        {QStringLiteral("%status%"), Fixed(StatusText(v.found))},
    };
}

QList<RecipientEntry> ParseRecipients(const QString& text) {
    QList<RecipientEntry> out;
    if (text.isEmpty())
        return out;
    for (const QString& entry : text.split(QLatin1Char(';'))) {
        // Only the first comma divides, so "a, B, C" gives the address "a" and the name "B, C".
        const qsizetype comma = entry.indexOf(QLatin1Char(','));
        RecipientEntry r;
        if (comma >= 0) {
            r.address = entry.left(comma).trimmed();
            r.name = entry.mid(comma + 1).trimmed();
        } else {
            r.address = entry;
        }
        // A blank address would make the server refuse the whole mail.
        if (!r.address.trimmed().isEmpty())
            out << r;
    }
    return out;
}

// No dot is required: "bodyhtm" counts as HTML, while "body.HTML" does not.
bool IsHtmlTemplate(const QString& templateName) {
    return templateName.endsWith(QLatin1String("htm")) ||
           templateName.endsWith(QLatin1String("html"));
}

QString TranslateUrls(const QString& text, const QString& address) {
    QString url = address;
    if (url.left(7).toLower() != QLatin1String("http://"))
        url.prepend(QLatin1String("http://"));
    // The root runs up to and including the third "/": scheme, host and "/".
    QString root;
    qsizetype slash = -1;
    int found = 0;
    while (found < 3 && (slash = url.indexOf(QLatin1Char('/'), slash + 1)) >= 0)
        ++found;
    if (found == 3)
        root = url.left(slash + 1);

    QString out = text;
    for (const char* attribute : {"href=", "HREF="}) {
        for (const char* quote : {"\"", "'", ""}) {
            const QString opener = QLatin1String(attribute) + QLatin1String(quote);
            out.replace(opener + QLatin1Char('/'), opener + root);
        }
    }
    return out;
}

// A number outside the int range also gives 0, so 0 does not tell a bad id from a real zero.
qint32 MailKey(const QString& id) {
    return id.trimmed().toInt();
}

} // namespace worker
