/*
 * Turns text and bytes into the 7-bit, line-limited pieces a mail message is made of. Header
 * values are cleaned and cut into tokens, as plain words, a quoted name or encoded words, and
 * FoldHeader then joins the tokens into lines, breaking only between them. Body text goes through
 * ToCrlf, EncodeText and QuotedPrintable in that order, since the last one works on encoded bytes
 * and expects CR LF line ends. EncodeText is the one place where the charset of a text is decided,
 * so the name in a header matches the bytes.
 */
#include "smtp/mime.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace smtp {
namespace {

constexpr qsizetype kMaxEncodedWord = 66;

bool IsAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != u'\t'))
            return false;
    return true;
}

bool IsCharsetToken(const QString& name) {
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._:+-]+$"));
    return token.match(name).hasMatch();
}

// atext of RFC 5322: a display name made of these (and blanks) needs no quotes.
bool IsAtext(QChar c) {
    // Without this test the cast would cut off the high byte: U+0141 would turn into "A" and pass
    // as a letter.
    if (c.unicode() > 0x7e)
        return false;
    const char ch = static_cast<char>(c.unicode());
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           QByteArray("!#$%&'*+-/=?^_`{|}~").contains(ch);
}

QByteArray Encode(const QString& text, const QByteArray& charset) {
    // The charset comes from EncodeText's result, so it is either "utf-8" or a name that already
    // encoded the whole text.
    if (charset == "utf-8")
        return text.toUtf8();
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace

bool CharsetIsUsable(const QString& charset) {
    if (!IsCharsetToken(charset))
        return false;
    QStringEncoder encoder(charset.toLatin1().constData());
    return encoder.isValid();
}

EncodedText EncodeText(const QString& text, const QString& charset) {
    const QByteArray name = charset.toLatin1().toLower();
    // The spelling "utf8" is left to the last line too, so that the message carries the registered
    // name "utf-8".
    if (!name.isEmpty() && name != "utf-8" && name != "utf8" && CharsetIsUsable(charset)) {
        QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (!encoder.hasError()) {
            QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
            // An encoder may put a substitute for a character it lacks. Decoding again and
            // comparing shows such a loss, and the text then goes out as UTF-8.
            const QString back = decoder.decode(bytes);
            if (!decoder.hasError() && back == text)
                return {name, bytes};
        }
    }
    return {"utf-8", text.toUtf8()};
}

QString ToCrlf(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out += QStringLiteral("\r\n");
            // The LF of a CR LF pair is skipped, or the pair would count as two breaks: "a\r\n\nb"
            // becomes "a\r\n\r\nb", one break for the pair and one for the lone LF.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString CleanHeaderText(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return out;
}

QByteArray QuotedPrintable(const QByteArray& crlfText) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(crlfText.size() + crlfText.size() / 8);
    const QList<QByteArray> lines = crlfText.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        // Splitting gives one piece more than there are line feeds, so the last piece had no break
        // and must not gain one. Text ending in CR LF leaves an empty last piece, which writes
        // nothing.
        const bool hadBreak = n + 1 < lines.size();
        if (hadBreak && line.endsWith('\r'))
            line.chop(1);
        int length = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line.at(i));
            const bool last = i + 1 == line.size();
            // A blank at the end of a line is written as "=20" or "=09", because mail systems may
            // strip trailing blanks. Elsewhere it stays as it is.
            const bool literal =
                (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            const int width = literal ? 1 : 3;
            // Keep room for the soft break "=" unless this is the line's last character.
            if (length + width > (last ? 76 : 75)) {
                out += "=\r\n";
                length = 0;
            }
            if (literal) {
                out += static_cast<char>(c);
            } else {
                out += '=';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            length += width;
        }
        if (hadBreak)
            out += "\r\n";
    }
    return out;
}

QByteArray Base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    // 76 characters are 19 whole groups of four, that is 57 bytes of data, so a line break never
    // falls inside a group. Empty data gives no line at all.
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

QList<QByteArray> EncodedWords(const QString& text, const QString& charset) {
    // The whole text is encoded once just to settle the charset, so that all words share it even
    // if only one character needs UTF-8.
    const EncodedText whole = EncodeText(text, charset);
    const QByteArray prefix = "=?" + whole.charset + "?B?";
    // RFC 2047 allows 75 characters; shorter words keep "Subject: " and the first word within 78.
    const qsizetype maxBytes = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
    QList<QByteArray> words;
    QByteArray chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words << prefix + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one piece; its halves encoded apart would not give the
        // character back. Since a piece goes into a word whole, each word can be decoded by
        // itself.
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = Encode(text.mid(i, width), whole.charset);
        if (chunk.size() + piece.size() > maxBytes)
            flush();
        chunk += piece;
        i += width;
    }
    flush();
    return words;
}

QList<QByteArray> UnstructuredTokens(const QString& value, const QString& charset) {
    const QString clean = CleanHeaderText(value);
    // Empty parts are kept: "a  b" gives "a", "" and "b", and FoldHeader writes a blank before
    // each, which restores both blanks.
    const QStringList words = clean.split(u' ');
    // Plain text containing "=?" is encoded too, or a reader could take it for an encoded word. So
    // are words over 70 characters, which offer no place to fold.
    bool encode = !IsAscii(clean) || clean.contains(QStringLiteral("=?"));
    for (const QString& w : words)
        encode = encode || w.size() > 70;
    if (encode)
        return EncodedWords(clean, charset);
    QList<QByteArray> tokens;
    for (const QString& w : words)
        tokens << w.toLatin1();
    return tokens;
}

QList<QByteArray> MailboxTokens(const QString& name, const QByteArray& address,
                                const QString& charset) {
    const QString clean = CleanHeaderText(name).trimmed();
    QList<QByteArray> tokens;
    if (clean.isEmpty())
        return {address};
    if (!IsAscii(clean) || clean.contains(QStringLiteral("=?"))) {
        tokens = EncodedWords(clean, charset);
    } else {
        bool plain = true;
        // A dot or comma is enough to need quotes: "Doe, John" unquoted would read as two
        // mailboxes. The quoted name stays a single token, so it is not folded inside.
        for (QChar c : clean)
            plain = plain && (IsAtext(c) || c == u' ');
        if (plain) {
            for (const QString& w : clean.split(u' ', Qt::SkipEmptyParts))
                tokens << w.toLatin1();
        } else {
            QByteArray quoted = clean.toLatin1();
            quoted.replace('\\', "\\\\").replace('"', "\\\"");
            tokens << '"' + quoted + '"';
        }
    }
    tokens << '<' + address + '>';
    return tokens;
}

QByteArray FoldHeader(const QByteArray& name, const QList<QByteArray>& tokens) {
    QByteArray out = name + ':';
    qsizetype lineStart = 0;
    bool lineHasToken = false;
    for (const QByteArray& token : tokens) {
        const qsizetype lineLength = out.size() - lineStart;
        // A break needs a visible token on both sides. Otherwise a line could hold nothing but
        // blanks, or the first value would be pushed off the header name's line. A token too long
        // for any line is still written whole.
        if (!token.isEmpty() && lineHasToken && lineLength + 1 + token.size() > 78) {
            out += "\r\n";
            lineStart = out.size();
        }
        // After a break this blank opens the new line and marks it as a continuation of the
        // header.
        out += ' ';
        out += token;
        lineHasToken = lineHasToken || !token.isEmpty();
    }
    return out + "\r\n";
}

} // namespace smtp
