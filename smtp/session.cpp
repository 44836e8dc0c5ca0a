/*
 * Delivers one mail over a socket and reports how that went. After the mail is checked and the
 * connection stands, a loop reads one reply at a time and passes it to the handler for state_,
 * which sends the next command and moves state_ on. The first failure is kept in outcome_ and sets
 * failed_, which ends the loop, so helpers only return false and their callers need not report
 * again. With TLS the handshake comes either before the greeting or after STARTTLS, and in the
 * second case EHLO is sent twice.
 */
#include "smtp/session.h"

#include "smtp/endpoint.h"
#include "smtp/mail.h"
#include "smtp/message.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

namespace smtp {
namespace {

// RFC 5321 allows reply lines of 512 octets; be generous, but bounded.
constexpr qsizetype kMaxLine = 8192;
// While a stop may be asked for, block in slices this long.
constexpr int kSliceMs = 100;

QByteArray Crlf(QByteArray line) {
    return line + "\r\n";
}

// Certificate problems are the more telling reason, so the socket's own error text is used only
// when the handshake listed none.
QString SslErrorsText(const QSslSocket& socket) {
    QStringList texts;
    for (const QSslError& e : socket.sslHandshakeErrors())
        texts << e.errorString();
    if (texts.isEmpty())
        texts << socket.errorString();
    return texts.join(QStringLiteral("; "));
}

} // namespace

// Both arguments are kept by reference or pointer, so the caller must keep them alive until the
// session is gone. A session serves one Run: failed_, delivered_ and rcpts_ are not reset for
// another.
Session::Session(const MailData& mail, const std::atomic_bool* abort)
    : mail_(mail), abort_(abort) {}

Session::~Session() = default;

QString Session::Where() const {
    return host_ + u':' + QString::number(port_);
}

// A handler that sends a command successfully also sets the state that waits for its answer; one
// that cannot go on calls Fail. A handler that did neither would leave this loop waiting for a
// reply to nothing.
Outcome Session::Run() {
    if (!Prepare() || !Connect())
        return outcome_;
    state_ = State::Greeting;
    while (state_ != State::Done && !failed_) {
        Reply reply;
        if (!ReadReply(reply))
            break;
        HandleReply(reply);
    }
    Close();
    // Once the server took the message, a failure while saying goodbye changes nothing.
    if (delivered_)
        return Outcome{};
    return outcome_;
}

// Settles all that can go wrong without a server, before a connection is opened. Later steps rely
// on it: from_ is set and rcpts_ has at least one entry.
bool Session::Prepare() {
    if (mail_.server.trimmed().isEmpty()) {
        Fail(kInvalidMail, QStringLiteral("No SMTP server is set"));
        return false;
    }
    const auto endpoint = ParseServer(mail_.server, mail_.sslRequired ? mail_.implicitTlsPort : 25);
    if (!endpoint) {
        Fail(kInvalidMail, QStringLiteral("Invalid SMTP server: %1").arg(mail_.server));
        return false;
    }
    host_ = endpoint->host;
    port_ = endpoint->port;
    // TLS starts with the connection only on the implicit TLS port. With sslRequired and any other
    // port the dialogue starts in plain text, and AfterHello then insists on STARTTLS.
    implicitTls_ = mail_.sslRequired && port_ == mail_.implicitTlsPort;

    const auto from = EnvelopeAddress(mail_.fromAddress);
    if (!from) {
        Fail(kInvalidMail,
             mail_.fromAddress.trimmed().isEmpty()
                 ? QStringLiteral("No sender address is set")
                 : QStringLiteral("Invalid sender address: %1").arg(mail_.fromAddress));
        return false;
    }
    from_ = *from;
    if (mail_.recipients.isEmpty()) {
        Fail(kInvalidMail, QStringLiteral("The mail has no recipient"));
        return false;
    }
    for (const Recipient& r : mail_.recipients) {
        const auto address = EnvelopeAddress(r.address);
        if (!address) {
            Fail(kInvalidMail, QStringLiteral("Invalid recipient address: %1").arg(r.address));
            return false;
        }
        rcpts_ << *address;
    }
    // Built before connecting, so that the server is not kept waiting for it in the middle of the
    // dialogue.
    message_ = DotStuff(BuildMessage(mail_, QDateTime::currentDateTime()));
    return true;
}

bool Session::Connect() {
    if (mail_.sslRequired && !QSslSocket::supportsSsl()) {
        Fail(kTlsFailed, QStringLiteral("This system has no TLS support"));
        return false;
    }
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // These are added to the default authorities and do not replace them.
    if (!mail_.extraCaCertificates.isEmpty())
        config.addCaCertificates(mail_.extraCaCertificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(config);

    if (abort_ && abort_->load()) {
        Fail(kAborted, QStringLiteral("Sending was cancelled"));
        return false;
    }
    if (implicitTls_)
        socket_->connectToHostEncrypted(host_, port_);
    else
        socket_->connectToHost(host_, port_);
    if (!WaitConnected())
        return false;
    // The greeting names this end by its address in brackets, which needs no host name. The
    // address is known only once the socket is connected.
    const QHostAddress local = socket_->localAddress();
    if (local.protocol() == QAbstractSocket::IPv4Protocol)
        helloName_ = '[' + local.toString().toLatin1() + ']';
    else if (local.protocol() == QAbstractSocket::IPv6Protocol)
        helloName_ = "[IPv6:" + local.toString().toLatin1() + ']';
    else
        helloName_ = "localhost";
    // With implicit TLS even the greeting is encrypted, so the handshake has to finish before the
    // first reply is read.
    return !implicitTls_ || WaitEncrypted();
}

// A timed-out waitForConnected drops the attempt, so connecting cannot be waited for in slices.
// Where a stop may be asked for, the thread's own event loop runs the connect (and the name's
// lookup) instead, and the stop is looked at between its events.
bool Session::WaitConnected() {
    // At least 1 ms, because Qt takes a timeout of -1 as waiting without end.
    const int timeout = std::max(1, mail_.timeoutMs);
    if (!abort_) {
        socket_->waitForConnected(timeout);
    } else {
        const QDeadlineTimer deadline(timeout);
        const auto settled = [&] {
            const QAbstractSocket::SocketState state = socket_->state();
            return state == QAbstractSocket::ConnectedState ||
                   state == QAbstractSocket::UnconnectedState || abort_->load() ||
                   deadline.hasExpired();
        };
        // The attempt may have settled already, and its stateChanged would then have come before
        // the connection to the loop below.
        if (!settled()) {
            QEventLoop loop;
            QTimer tick;
            const auto check = [&] {
                if (settled())
                    loop.quit();
            };
            // A change of state is seen at once. The abort flag and the deadline raise no signal,
            // so the tick looks at them every 100 ms.
            QObject::connect(socket_.get(), &QAbstractSocket::stateChanged, &loop, check);
            QObject::connect(&tick, &QTimer::timeout, &loop, check);
            tick.start(kSliceMs);
            loop.exec();
        }
        // A connection that was made wins over a stop asked for at the same moment; the next
        // WaitOn sees the flag and ends the dialogue.
        if (socket_->state() != QAbstractSocket::ConnectedState && abort_->load()) {
            socket_->abort();
            Fail(kAborted, QStringLiteral("Sending was cancelled"));
            return false;
        }
    }
    if (socket_->state() == QAbstractSocket::ConnectedState)
        return true;
    // The two ways of waiting show a timeout differently. After the event loop the socket is still
    // looking up or connecting; after waitForConnected it is unconnected with SocketTimeoutError.
    // An unconnected socket with another error was refused or failed, and is reported below with
    // its own text.
    if (socket_->state() != QAbstractSocket::UnconnectedState ||
        socket_->error() == QAbstractSocket::SocketTimeoutError) {
        socket_->abort();
        Fail(kTimedOut, QStringLiteral("Could not connect to %1 within %2 seconds")
                            .arg(Where())
                            .arg(mail_.timeoutMs / 1000.0));
        return false;
    }
    Fail(kConnectFailed,
         QStringLiteral("Could not connect to %1: %2").arg(Where(), socket_->errorString()));
    return false;
}

// Unlike connecting, a handshake goes on after a timed-out wait: it is waited for in slices.
bool Session::WaitEncrypted() {
    const QDeadlineTimer deadline(std::max(1, mail_.timeoutMs));
    if (WaitOn(&QSslSocket::waitForEncrypted, deadline) == Wait::Done)
        return true;
    // If WaitOn has already recorded a stop or a timeout, that stays the outcome and this call
    // changes nothing. It counts when the connection closed during the handshake.
    Fail(kTlsFailed,
         QStringLiteral("TLS handshake with %1 failed: %2").arg(Where(), SslErrorsText(*socket_)));
    return false;
}

bool Session::StartEncryption() {
    socket_->startClientEncryption();
    return WaitEncrypted();
}

// Runs one of the socket's wait functions until it succeeds, the connection is lost, the deadline
// passes or a stop is asked for. With an abort flag and 250 ms left, it waits about 100, 100 and
// 50 ms and looks at the flag before each; without a flag it waits the whole rest at once. Failed
// means that Fail has been called; Closed leaves the reporting to the caller.
Session::Wait Session::WaitOn(bool (QSslSocket::*wait)(int), const QDeadlineTimer& deadline) {
    for (;;) {
        if (abort_ && abort_->load()) {
            Fail(kAborted, QStringLiteral("Sending was cancelled"));
            return Wait::Failed;
        }
        qint64 slice = deadline.remainingTime();
        if (abort_)
            slice = std::min<qint64>(slice, kSliceMs);
        // The deadline is checked only after the wait, so even with no time left the socket is
        // asked once with a timeout of 0.
        if (((*socket_).*wait)(static_cast<int>(std::max<qint64>(slice, 0))))
            return Wait::Done;
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return Wait::Closed;
        if (deadline.hasExpired()) {
            Fail(kTimedOut, QStringLiteral("%1 did not answer within %2 seconds")
                                .arg(Where())
                                .arg(mail_.timeoutMs / 1000.0));
            return Wait::Failed;
        }
    }
}

bool Session::ReadLine(QByteArray& line, const QDeadlineTimer& deadline) {
    for (;;) {
        // Buffered lines are taken before the socket's state is looked at, so a reply sent just
        // before the server closed is still read.
        if (socket_->canReadLine()) {
            line = socket_->readLine();
            if (line.size() > kMaxLine) {
                Fail(kProtocolError,
                     QStringLiteral("%1 sent a reply line that is too long").arg(Where()));
                return false;
            }
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            return true;
        }
        // No full line is buffered here, so all the waiting bytes belong to one unfinished line.
        // Without this limit a server that never ends its line would fill the memory; the check
        // above covers a long line that arrived whole.
        if (socket_->bytesAvailable() > kMaxLine) {
            Fail(kProtocolError,
                 QStringLiteral("%1 sent a reply line that is too long").arg(Where()));
            return false;
        }
        const Wait wait = socket_->state() == QAbstractSocket::ConnectedState
                              ? WaitOn(&QSslSocket::waitForReadyRead, deadline)
                              : Wait::Closed;
        if (wait == Wait::Failed)
            return false;
        // The last bytes may have come in together with the close. If they hold a full line, the
        // loop goes round once more and returns it.
        if (wait == Wait::Closed && !socket_->canReadLine()) {
            Fail(kConnectFailed, QStringLiteral("%1 closed the connection").arg(Where()));
            return false;
        }
    }
}

bool Session::ReadReply(Reply& reply) {
    // One deadline covers the whole reply, so a server that sends continuation lines slowly cannot
    // stretch the wait with each of them.
    const QDeadlineTimer deadline(std::max(1, mail_.timeoutMs));
    for (;;) {
        QByteArray line;
        if (!ReadLine(line, deadline))
            return false;
        switch (parser_.Feed(line)) {
        case ReplyParser::Status::NeedMore:
            continue;
        case ReplyParser::Status::Complete:
            reply = parser_.Take();
            return true;
        case ReplyParser::Status::Malformed:
            Fail(kProtocolError, QStringLiteral("%1 sent a reply that is not SMTP: %2")
                                     .arg(Where(), QString::fromLatin1(line.left(100))));
            return false;
        }
    }
}

bool Session::Write(const QByteArray& bytes) {
    if (socket_->write(bytes) != bytes.size()) {
        Fail(kConnectFailed,
             QStringLiteral("Could not write to %1: %2").arg(Where(), socket_->errorString()));
        return false;
    }
    // write only fills the socket's buffer. Waiting until it is empty lets a lost connection show
    // up here, and the deadline is for all the bytes together.
    const QDeadlineTimer deadline(std::max(1, mail_.timeoutMs));
    while (socket_->bytesToWrite() > 0) {
        const Wait wait = WaitOn(&QSslSocket::waitForBytesWritten, deadline);
        if (wait == Wait::Failed)
            return false;
        if (wait == Wait::Closed) {
            Fail(kConnectFailed, QStringLiteral("%1 closed the connection").arg(Where()));
            return false;
        }
    }
    return true;
}

// Commands are never logged or quoted in errors: AUTH lines carry the password.
bool Session::Command(const QByteArray& command) {
    return Write(Crlf(command));
}

// Reached only after the dialogue has begun; when Connect fails, Run returns earlier and the
// socket goes with the session.
void Session::Close() {
    if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState)
        return;
    if (failed_ && !delivered_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write("QUIT\r\n"); // polite, unchecked: the mail has failed already
    // Bytes still buffered, such as the QUIT above, are sent before the socket disconnects. That
    // may take a second at most, then the connection is dropped.
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState &&
        !socket_->waitForDisconnected(1000))
        socket_->abort();
}

// Only the first failure counts, since it is the cause and later ones follow from it. A cancelled
// handshake, for example, stays kAborted although WaitEncrypted then reports kTlsFailed.
void Session::Fail(qint32 code, const QString& error) {
    if (failed_)
        return;
    failed_ = true;
    outcome_ = Outcome{code, error};
}

// The server's own code becomes the outcome's code: a recipient refused with 550 gives 550, and
// the text ends with the server's lines.
void Session::FailReply(const QString& what, const Reply& reply) {
    Fail(reply.code, what + QStringLiteral(": ") + reply.Text());
}

void Session::HandleReply(const Reply& reply) {
    switch (state_) {
    case State::Greeting:
        return OnGreeting(reply);
    case State::Ehlo:
        return OnEhlo(reply);
    case State::Helo:
        return OnHelo(reply);
    case State::StartTls:
        return OnStartTls(reply);
    case State::AuthPlain:
    case State::AuthLoginUser:
    case State::AuthLoginPassword:
    case State::AuthFinal:
        return OnAuth(reply);
    case State::MailFrom:
        return OnMailFrom(reply);
    case State::RcptTo:
        return OnRcptTo(reply);
    case State::Data:
        return OnData(reply);
    case State::Body:
        return OnBody(reply);
    case State::Quit:
        return OnQuit(reply);
    case State::Done:
        return;
    }
}

void Session::OnGreeting(const Reply& reply) {
    if (reply.code != 220)
        return FailReply(QStringLiteral("%1 refused the connection").arg(Where()), reply);
    if (Command("EHLO " + helloName_))
        state_ = State::Ehlo;
}

void Session::OnEhlo(const Reply& reply) {
    if (!reply.Positive()) {
        // An old server: greet it the RFC 821 way, without extensions.
        if (Command("HELO " + helloName_))
            state_ = State::Helo;
        return;
    }
    extended_ = true;
    // EHLO can be answered twice in one session, and only the latest answer counts.
    capabilities_.clear();
    authMechanisms_.clear();
    // The first line holds the server's name and greeting, not a keyword.
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        // Splitting at "=" as well accepts the old spelling: "AUTH PLAIN LOGIN" adds PLAIN and
        // LOGIN, and "AUTH=LOGIN" adds LOGIN.
        const QStringList words = reply.lines.at(i).toUpper().split(
            QRegularExpression(QStringLiteral("[ =]")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        capabilities_.insert(words.first());
        if (words.first() == QStringLiteral("AUTH"))
            for (qsizetype w = 1; w < words.size(); ++w)
                authMechanisms_.insert(words.at(w));
    }
    AfterHello();
}

void Session::OnHelo(const Reply& reply) {
    if (!reply.Positive())
        return FailReply(QStringLiteral("%1 refused the greeting").arg(Where()), reply);
    // HELO announces no extensions. With sslRequired on a plain connection AfterHello therefore
    // fails for want of STARTTLS, and otherwise StartAuth finds no method and sends without
    // authentication.
    extended_ = false;
    capabilities_.clear();
    authMechanisms_.clear();
    AfterHello();
}

// Runs after each accepted greeting. With STARTTLS the first pass asks for encryption and the
// second, now encrypted, goes on to the login or the sender. As this check comes first,
// sslRequired keeps credentials and mail off a plain connection.
void Session::AfterHello() {
    if (mail_.sslRequired && !socket_->isEncrypted()) {
        if (!capabilities_.contains(QStringLiteral("STARTTLS")))
            return Fail(
                kStartTlsMissing,
                QStringLiteral("%1 does not offer STARTTLS, which SSL requires").arg(Where()));
        if (Command("STARTTLS"))
            state_ = State::StartTls;
        return;
    }
    if (!mail_.userName.isEmpty())
        return StartAuth();
    SendMailFrom();
}

void Session::OnStartTls(const Reply& reply) {
    if (reply.code != 220)
        return FailReply(QStringLiteral("%1 refused STARTTLS").arg(Where()), reply);
    // Anything sent before the handshake could be injected by a man in the middle.
    if (socket_->bytesAvailable() > 0)
        return Fail(kProtocolError, QStringLiteral("%1 sent data after STARTTLS").arg(Where()));
    if (!StartEncryption())
        return;
    // What the server announced in plain text does not count after the handshake; it is asked
    // again over the encrypted connection.
    capabilities_.clear();
    authMechanisms_.clear();
    if (Command("EHLO " + helloName_))
        state_ = State::Ehlo;
}

void Session::StartAuth() {
    // A server that offers no authentication gets the mail without it; it may still refuse it.
    if (authMechanisms_.isEmpty())
        return SendMailFrom();
    if (authMechanisms_.contains(QStringLiteral("PLAIN"))) {
        // The token is an empty authorization identity, the user name and the password, separated
        // by zero bytes. User "a" with password "b" gives "AGEAYg==".
        const QByteArray token =
            ('\0' + mail_.userName.toUtf8() + '\0' + mail_.password.toUtf8()).toBase64();
        if (Command("AUTH PLAIN " + token))
            state_ = State::AuthPlain;
        return;
    }
    if (authMechanisms_.contains(QStringLiteral("LOGIN"))) {
        if (Command("AUTH LOGIN"))
            state_ = State::AuthLoginUser;
        return;
    }
    QStringList offered(authMechanisms_.cbegin(), authMechanisms_.cend());
    // A QSet has no fixed order; sorting keeps the error text the same from one run to the next.
    offered.sort();
    Fail(kNoAuthMechanism, QStringLiteral("%1 offers no authentication method known here (%2)")
                               .arg(Where(), offered.join(u' ')));
}

void Session::OnAuth(const Reply& reply) {
    // Success is accepted only once the password has been sent. A 235 to an earlier step of LOGIN
    // falls through to the failure below, as does a 334 after the last step.
    if (reply.code == 235 && (state_ == State::AuthPlain || state_ == State::AuthFinal))
        return SendMailFrom();
    if (reply.code == 334) {
        switch (state_) {
        case State::AuthPlain:
            // The server wants the credentials after an empty challenge.
            if (Command(
                    ('\0' + mail_.userName.toUtf8() + '\0' + mail_.password.toUtf8()).toBase64()))
                state_ = State::AuthFinal;
            return;
        // The prompt's text is not looked at: the first 334 gets the user name and the second the
        // password.
        case State::AuthLoginUser:
            if (Command(mail_.userName.toUtf8().toBase64()))
                state_ = State::AuthLoginPassword;
            return;
        case State::AuthLoginPassword:
            if (Command(mail_.password.toUtf8().toBase64()))
                state_ = State::AuthFinal;
            return;
        default:
            break;
        }
    }
    FailReply(QStringLiteral("Authentication at %1 failed").arg(Where()), reply);
}

void Session::SendMailFrom() {
    if (Command("MAIL FROM:<" + from_ + '>'))
        state_ = State::MailFrom;
}

void Session::OnMailFrom(const Reply& reply) {
    if (!reply.Positive())
        return FailReply(
            QStringLiteral("%1 refused the sender <%2>").arg(Where(), QString::fromLatin1(from_)),
            reply);
    nextRcpt_ = 0;
    SendRcptTo();
}

void Session::SendRcptTo() {
    if (Command("RCPT TO:<" + rcpts_.at(nextRcpt_) + '>'))
        state_ = State::RcptTo;
}

// Recipients are sent one by one in the same state. With two of them, nextRcpt_ goes from 0 to 1
// and RCPT is sent again, then from 1 to 2 and DATA follows. One refusal fails the mail before
// DATA, so no recipient gets it.
void Session::OnRcptTo(const Reply& reply) {
    if (!reply.Positive())
        return FailReply(QStringLiteral("%1 refused the recipient <%2>")
                             .arg(Where(), QString::fromLatin1(rcpts_.at(nextRcpt_))),
                         reply);
    if (++nextRcpt_ < rcpts_.size())
        return SendRcptTo();
    if (Command("DATA"))
        state_ = State::Data;
}

void Session::OnData(const Reply& reply) {
    if (reply.code != 354)
        return FailReply(QStringLiteral("%1 refused DATA").arg(Where()), reply);
    // Write and not Command, since Command would add another line end to the message.
    if (Write(message_))
        state_ = State::Body;
}

void Session::OnBody(const Reply& reply) {
    if (!reply.Positive())
        return FailReply(QStringLiteral("%1 refused the message").arg(Where()), reply);
    // Set before QUIT is sent: if that fails, Run still reports success, and the mail is not taken
    // for unsent and sent twice.
    delivered_ = true;
    if (Command("QUIT"))
        state_ = State::Quit;
}

// Any reply to QUIT will do, as the mail is already delivered.
void Session::OnQuit(const Reply&) {
    state_ = State::Done;
}

} // namespace smtp
