#pragma once
#include "smtp/maildata.h"
#include "smtp/reply.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSet>
#include <QSslSocket>
#include <QString>

#include <atomic>
#include <memory>

namespace smtp {

struct Outcome {
    qint32 code = 0; // 0, a SendResult, or the server's reply code
    QString error;
};

// One SMTP dialogue (RFC 5321) that delivers one mail, with blocking socket calls on the calling
// thread. Every reply goes through one parser and then through one state function, which hands
// it to the handler of the command that is waiting for it.
class Session {
public:
    // abort, when given, is polled while waiting; setting it ends the dialogue soon.
    Session(const MailData& mail, const std::atomic_bool* abort);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome Run();

private:
    enum class State {
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        AuthPlain,
        AuthLoginUser,
        AuthLoginPassword,
        AuthFinal,
        MailFrom,
        RcptTo,
        Data,
        Body,
        Quit,
        Done,
    };

    enum class Wait { Done, Closed, Failed };

    bool Prepare();
    bool Connect();
    bool WaitConnected();
    bool WaitEncrypted();
    bool StartEncryption();
    bool ReadReply(Reply& reply);
    bool ReadLine(QByteArray& line, const QDeadlineTimer& deadline);
    bool Write(const QByteArray& bytes);
    bool Command(const QByteArray& command);
    Wait WaitOn(bool (QSslSocket::*wait)(int), const QDeadlineTimer& deadline);
    void Close();
    QString Where() const;

    void HandleReply(const Reply& reply); // the state function
    void OnGreeting(const Reply& reply);
    void OnEhlo(const Reply& reply);
    void OnHelo(const Reply& reply);
    void OnStartTls(const Reply& reply);
    void OnAuth(const Reply& reply);
    void OnMailFrom(const Reply& reply);
    void OnRcptTo(const Reply& reply);
    void OnData(const Reply& reply);
    void OnBody(const Reply& reply);
    void OnQuit(const Reply& reply);

    void AfterHello();
    void StartAuth();
    void SendMailFrom();
    void SendRcptTo();
    void Fail(qint32 code, const QString& error);
    void FailReply(const QString& what, const Reply& reply);

    const MailData& mail_;
    const std::atomic_bool* abort_;
    std::unique_ptr<QSslSocket> socket_;
    QString host_;
    QByteArray helloName_;
    quint16 port_ = 0;
    bool implicitTls_ = false;
    ReplyParser parser_;
    State state_ = State::Greeting;
    QSet<QString> capabilities_;   // EHLO keywords, upper case
    QSet<QString> authMechanisms_; // upper case
    bool extended_ = false;        // EHLO accepted
    QByteArray from_;
    QList<QByteArray> rcpts_;
    qsizetype nextRcpt_ = 0;
    QByteArray message_;
    Outcome outcome_;
    bool failed_ = false;
    bool delivered_ = false;
};

} // namespace smtp
