/*
 * Provides what the mail tests need around the code under test: throwaway certificates made with
 * openssl, a scripted SMTP server in its own process, and a helper that sends one mail through a
 * sender pool. A test starts a peer, builds a mail for its address, sends it, and then reads what
 * the server received from JSON files in the peer's output folder. The certificates are made at
 * the first call that asks for them and shared for the rest of the process. Failures of openssl or
 * of the peer come back as error text and not as exceptions.
 */
#include "smtppeer.h"

#include "smtp/senderpool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>

namespace testing_support {
namespace {

// The file names in args are relative, so the working directory decides where openssl reads and
// writes. Both output channels are merged to put openssl's own message into the error text.
bool RunOpenssl(const QString& folder, const QStringList& args, QString* error) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // The wait also fails when the program could not be started, so a machine without openssl ends
    // up here too. The exit code is looked at only once the process has finished.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// A short write counts as failure, just like a file that cannot be opened.
bool WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A CA "<name>-ca" and a server certificate "<name>-server" signed by it.
bool MakeAuthority(const QString& dir, const QString& name, QString* error) {
    // Both key-making runs share these options. With -nodes the key is stored without a
    // passphrase, so openssl does not stop to ask for one.
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Three runs build on each other: the self-signed authority, the server's key and request,
    // then the signing that reads the files of both. The first failure ends the chain and leaves
    // its message in error. The last run also reads server.ext, which the caller must have written
    // to dir before.
    return RunOpenssl(dir,
                      QStringList{"req", "-x509"} + ec +
                          QStringList{"-keyout", name + "-ca.key", "-out", name + "-ca.pem",
                                      "-days", "3", "-subj", "/CN=Vantorel test CA " + name,
                                      "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                      "keyUsage=critical,keyCertSign,cRLSign"},
                      error) &&
           RunOpenssl(dir,
                      QStringList{"req"} + ec +
                          QStringList{"-keyout", name + "-server.key", "-out", name + "-server.csr",
                                      "-subj", "/CN=localhost"},
                      error) &&
           RunOpenssl(dir,
                      {"x509", "-req", "-in", name + "-server.csr", "-CA", name + "-ca.pem",
                       "-CAkey", name + "-ca.key", "-CAcreateserial", "-out", name + "-server.pem",
                       "-days", "3", "-extfile", "server.ext"},
                      error);
}

} // namespace

const TestPki& TestPki::Get() {
    // A function-local static is initialised once, even when several threads ask at the same time.
    // A failure is kept as well: later callers get the same error and no new attempt.
    static const TestPki pki = [] {
        // The folder is static because the paths in the result point into it; as a plain local it
        // would be gone when the lambda returns.
        static TempFolder folder;
        TestPki p;
        const QString dir = folder.path();
        if (!WriteText(dir + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                            "basicConstraints=CA:FALSE\n"
                                            "keyUsage=critical,digitalSignature\n"
                                            "extendedKeyUsage=serverAuth\n")) {
            p.error = QStringLiteral("cannot write the certificate extensions");
            return p;
        }
        // On failure the paths stay empty and error is set, which is why users must look at error
        // first.
        if (!MakeAuthority(dir, "trusted", &p.error) || !MakeAuthority(dir, "stranger", &p.error))
            return p;
        p.caFile = dir + "/trusted-ca.pem";
        p.ca = QSslCertificate::fromPath(p.caFile);
        p.serverCert = dir + "/trusted-server.pem";
        p.serverKey = dir + "/trusted-server.key";
        p.strangerCert = dir + "/stranger-server.pem";
        p.strangerKey = dir + "/stranger-server.key";
        // fromPath reports an unreadable file as an empty list, so that case has to be turned into
        // an error here.
        if (p.ca.isEmpty())
            p.error = QStringLiteral("cannot read the test CA");
        return p;
    }();
    return pki;
}

bool SmtpPeer::Start(const Options& options) {
    // The port is chosen before the server runs, because the script is told on its command line
    // where to listen.
    port_ = FreeLoopbackPort();
    QStringList args = {PeerScript(), "--port",    QString::number(port_), "--out", out_.path(),
                        "--mode",     options.mode};
    // Plain mode never asks for the certificates, so those tests do not need openssl.
    if (options.mode != QStringLiteral("plain")) {
        const TestPki& pki = TestPki::Get();
        if (!pki.error.isEmpty()) {
            error_ = pki.error;
            return false;
        }
        // Certificate and key are switched together, as a key fits only its own certificate.
        args << "--cert" << (options.strangerCertificate ? pki.strangerCert : pki.serverCert)
             << "--key" << (options.strangerCertificate ? pki.strangerKey : pki.serverKey);
    }
    if (!options.auth.isEmpty())
        args << "--auth" << options.auth;
    for (const QString& m : options.excludeMechanisms)
        args << "--exclude-mech" << m;
    if (!options.refuseDomain.isEmpty())
        args << "--refuse-domain" << options.refuseDomain;
    if (options.noEhlo)
        args << "--no-ehlo";
    if (options.countOnly)
        args << "--count-only";
    if (!process_.Start(QStringLiteral("/usr/bin/python3"), args, port_, 15000)) {
        error_ = process_.error();
        return false;
    }
    return true;
}

QString SmtpPeer::server() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

// Reads the folder anew at each call. The order is that of the file names, so it matches the order
// of arrival only as far as the script names its files that way. A file that does not parse still
// adds an empty object and counts as a message.
QList<QJsonObject> SmtpPeer::Messages() const {
    QList<QJsonObject> out;
    QDir dir(out_.path());
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << QJsonDocument::fromJson(f.readAll()).object();
    }
    return out;
}

// More messages than asked for also end the wait with success; a test that needs an exact number
// must check it afterwards.
bool SmtpPeer::WaitForMessages(int count, int timeoutMs) const {
    return WaitFor([&] { return Messages().size() >= count; }, timeoutMs);
}

QList<SentEvent> SendThroughPool(const smtp::Mail& mail, qint32 key, const QString& param,
                                 int timeoutMs) {
    // Declared before the pool, so the list the lambda writes to still exists while the pool is
    // destroyed.
    QList<SentEvent> events;
    smtp::SenderPool pool;
    // The connection has no receiver object, so the lambda runs in whatever thread emits the
    // signal. That is what makes currentThread a record of where OnSent was reported.
    QObject::connect(&pool, &smtp::SenderPool::OnSent,
                     [&](qint32 lRet, const QString& err, qint32 k, const QString& p,
                         const QString& sender, const QString& recipients) {
                         events << SentEvent{
                             lRet, err, k, p, sender, recipients, QThread::currentThread()};
                     });
    // A mail the pool does not take has nothing to wait for; the events gathered so far are
    // returned, possibly none.
    if (!pool.Send(mail, key, param))
        return events;
    pool.BeginShutdown();
    // The wait ends when as many mails are reported as were queued. After timeoutMs it goes on to
    // EndShutdown all the same, so a short list can mean that time ran out.
    WaitFor([&] { return pool.MailsQueued() == pool.MailsReported(); }, timeoutMs);
    pool.EndShutdown();
    return events;
}

smtp::Mail TestMail(const QString& server) {
    smtp::Mail mail;
    // Reset comes first, because it would wipe the subject, body and recipient set below.
    mail.Reset();
    mail.SetCharset(QStringLiteral("iso-8859-1"));
    mail.ApplyCharset();
    mail.SetServer(server);
    mail.SetFromAddress(QStringLiteral("watcher@vantorel.test"));
    mail.AddRecipient(QStringLiteral("Anna"), QStringLiteral("anna@example.test"), 0);
    mail.SetSubject(QStringLiteral("Keyword found"));
    mail.SetBodyText(QStringLiteral("The keyword is on the page.\n"));
    mail.SetTimeout(15000);
    return mail;
}

QString PeerScript() {
    // The path is fixed at compile time: the build must define the macro as a string literal.
    return QStringLiteral(VANTOREL_SMTP_PEER_SCRIPT);
}

QByteArray Base64Field(const QJsonObject& object, const char* name) {
    // A field that is missing or not a string gives an empty array, the same as a field with empty
    // content.
    return QByteArray::fromBase64(object.value(QLatin1String(name)).toString().toLatin1());
}

} // namespace testing_support
