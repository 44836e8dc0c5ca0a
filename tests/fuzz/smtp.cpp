// The mail client: the reply parser fed the input line by line, then a whole dialogue with a
// loopback server whose replies are the input (after one byte of options).
#include "fuzzsupport.h"

#include "smtp/mail.h"
#include "smtp/reply.h"
#include "smtp/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputPeer* peer = [] {
        fuzz::EnsureApp();
        // The server speaks first: it reads nothing before its input.
        return new fuzz::InputPeer([](const QByteArray&) { return true; });
    }();
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    smtp::ReplyParser parser;
    for (const QByteArray& line : input.split('\n')) {
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        if (parser.Feed(bare) == smtp::ReplyParser::Status::Complete)
            (void)parser.Take().Text();
    }

    peer->SetInput(input);
    smtp::Mail mail;
    mail.Reset();
    mail.SetServer(QStringLiteral("127.0.0.1:%1").arg(peer->port()));
    mail.SetFromAddress(QStringLiteral("watcher@vantorel.test"));
    mail.AddRecipient(QStringLiteral("Anna"), QStringLiteral("anna@example.test"), 0);
    if (options & 1)
        mail.AddRecipient(QStringLiteral("Ben"), QStringLiteral("ben@example.test"), 0);
    if (options & 2) {
        mail.SetUserName(QStringLiteral("user"));
        mail.SetPassword(QStringLiteral("secret"));
    }
    mail.SetSubject(QStringLiteral("Keyword found"));
    mail.SetBodyText(QStringLiteral("The keyword is on the page.\n.\n"));
    mail.SetTimeout(2000);
    smtp::Session session(mail.Data(), nullptr);
    (void)session.Run();
    return 0;
}
