#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Encoders for an Internet message: charsets, encoded words, quoted-printable, base64, folding.
namespace smtp {

// True when this system can encode text in the named charset.
bool CharsetIsUsable(const QString& charset);

struct EncodedText {
    QByteArray charset; // the MIME name actually used
    QByteArray bytes;
};
// The text in the wanted charset when every character fits, else in UTF-8.
EncodedText EncodeText(const QString& text, const QString& charset);

// Line breaks of any kind (CR LF, LF, CR) become CR LF.
QString ToCrlf(const QString& text);
// CR, LF and other control characters become blanks, so a value cannot start a header of its own.
QString CleanHeaderText(const QString& text);

// Quoted-printable of text whose lines end in CR LF; no output line is longer than 76.
QByteArray QuotedPrintable(const QByteArray& crlfText);
// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray Base64Lines(const QByteArray& data);

// Encoded words (RFC 2047, "B" form) of at most 66 characters each, never splitting a character.
QList<QByteArray> EncodedWords(const QString& text, const QString& charset);

// The tokens of an unstructured header value (Subject): plain words when the value is plain
// ASCII, encoded words otherwise.
QList<QByteArray> UnstructuredTokens(const QString& value, const QString& charset);
// The tokens of one mailbox: display name (plain, quoted or encoded) and address.
QList<QByteArray> MailboxTokens(const QString& name, const QByteArray& address,
                                const QString& charset);

// "Name: tokens" folded at blanks between tokens to lines of at most 78 where possible, CR LF
// at the end.
QByteArray FoldHeader(const QByteArray& name, const QList<QByteArray>& tokens);

} // namespace smtp
