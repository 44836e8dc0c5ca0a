// 200 mails through one sender pool to a local aiosmtpd, with thread limits 1 and 10:
// mails per second and the process's peak memory (VmHWM).
#include "smtp/mail.h"
#include "smtp/senderpool.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

// This many Send calls are made in each run, and main makes two runs, so both thread limits get
// the same load.
constexpr int kMails = 200;

// VmHWM is a high-water mark that does not fall while the process lives, so the figure printed for
// the second run also covers the first. Gives "?" when the file cannot be opened or the line is
// not found.
QString PeakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QString text = QString::fromLatin1(status.readAll());
    const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+ kB)")).match(text);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
}

// True only when every queued mail was reported in time and none failed.
bool Run(int threadLimit, const QString& server) {
    smtp::Mail mail;
    mail.SetCharset(QStringLiteral("iso-8859-1"));
    mail.ApplyCharset();
    mail.SetServer(server);
    mail.SetFromAddress(QStringLiteral("watcher@vantorel.test"));
    mail.AddRecipient(QStringLiteral("Anna Müller"), QStringLiteral("anna@example.test"), 0);
    mail.AddRecipient(QString(), QStringLiteral("bob@example.test"), 0);
    mail.SetSubject(QStringLiteral("Keyword „Größe“ found"));
    mail.SetBodyText(
        QString(QStringLiteral("<p>The keyword is on the page. Grüße.</p>\n")).repeated(50));
    mail.SetBodyFormat(smtp::kHtml);

    smtp::SenderPool pool;
    pool.SetThreadLimit(threadLimit);
    int sent = 0;
    int failed = 0;
    QString firstError;
    // An lRet of 0 counts as sent, any other value as failed. Only the first non-empty error text
    // is kept, so one cause repeated 200 times prints once.
    QObject::connect(&pool, &smtp::SenderPool::OnSent,
                     [&](qint32 lRet, const QString& err, qint32, const QString&, const QString&,
                         const QString&) {
                         if (lRet == 0) {
                             ++sent;
                         } else {
                             ++failed;
                             if (firstError.isEmpty())
                                 firstError = err;
                         }
                     });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMails; ++i)
        pool.Send(mail, i, QStringLiteral("anna@example.test"));
    // All mails are queued before this wait, so the two counts cannot match early on a half-filled
    // queue. It gives up after five minutes, and done is then false.
    const bool done = testing_support::WaitFor(
        [&] { return pool.MailsReported() == pool.MailsQueued(); }, 300000);
    // Read before the shutdown calls, so stopping the pool does not lower the rate. 200 mails sent
    // in 4 s give 50.0 mails/s.
    const double seconds = timer.nsecsElapsed() / 1e9;
    pool.BeginShutdown();
    pool.EndShutdown();
    std::printf("thread limit %2d: %d sent, %d failed in %.2f s = %.1f mails/s; peak memory %s%s\n",
                threadLimit, sent, failed, seconds, sent / seconds, qPrintable(PeakMemory()),
                done ? "" : " (did not finish)");
    if (!firstError.isEmpty())
        std::printf("  first error: %s\n", qPrintable(firstError));
    return done && failed == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing_support::TempFolder out;
    testing_support::PeerProcess peer;
    const quint16 port = testing_support::FreeLoopbackPort();
    if (!peer.Start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VANTOREL_SMTP_PEER_SCRIPT), QStringLiteral("--port"),
                     QString::number(port), QStringLiteral("--out"), out.path(),
                     QStringLiteral("--count-only")},
                    port, 15000)) {
        std::fprintf(stderr, "SMTP peer: %s\n", qPrintable(peer.error()));
        return 1;
    }
    std::printf("%d mails through one pool to aiosmtpd on 127.0.0.1:%u; peak memory before: %s\n",
                kMails, port, qPrintable(PeakMemory()));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    bool ok = true;
    // Run stands left of && so that limit 10 is measured even when limit 1 failed; an earlier
    // failure still keeps ok false.
    for (int limit : {1, 10})
        ok = Run(limit, server) && ok;
    return ok ? 0 : 1;
}
