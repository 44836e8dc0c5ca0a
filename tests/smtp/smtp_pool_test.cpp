// The sender pool: asynchronous sends, one OnSent per mail on the pool's thread, failures,
// shutdown.
#include "smtppeer.h"

#include "smtp/senderpool.h"
#include "tests/support/childtest.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace testing_support;
using smtp::Mail;
using smtp::SenderPool;

namespace {

struct Collector {
    QList<SentEvent> events;
    void Attach(SenderPool& pool) {
        QObject::connect(
            &pool, &SenderPool::OnSent,
            [this](qint32 lRet, const QString& err, qint32 key, const QString& param,
                   const QString& sender, const QString& recipients) {
                events << SentEvent{
                    lRet, err, key, param, sender, recipients, QThread::currentThread()};
            });
    }
};

// Runs step on a thread of its own: false when it has not returned within timeoutMs, and it is
// then left to itself, so a step that hangs fails the test rather than hang it.
bool EndsWithin(std::function<void()> step, int timeoutMs) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([step = std::move(step), done] {
        step();
        done->set_value();
    }).detach();
    return ended.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

TEST(SmtpPool, EveryMailIsReportedOnceWithItsKeyOnThePoolsThread) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    SenderPool pool;
    pool.SetThreadLimit(3);
    Collector collector;
    collector.Attach(pool);
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        Mail mail = TestMail(peer.server());
        mail.SetSubject(QStringLiteral("mail %1").arg(i));
        ASSERT_TRUE(pool.Send(mail, 100 + i, QStringLiteral("to %1").arg(i)));
    }
    // Results come only through this thread's event loop, never inside Send.
    EXPECT_TRUE(collector.events.isEmpty());
    EXPECT_EQ(pool.MailsQueued(), count);
    ASSERT_TRUE(WaitFor([&] { return pool.MailsReported() == count; }, 30000));
    pool.BeginShutdown();
    pool.EndShutdown();
    WaitFor([] { return false; }, 200); // nothing more may arrive

    ASSERT_EQ(collector.events.size(), count);
    QSet<qint32> keys;
    for (const SentEvent& e : collector.events) {
        EXPECT_EQ(e.lRet, 0) << e.errDesc.toStdString();
        EXPECT_EQ(e.param, QStringLiteral("to %1").arg(e.key - 100));
        EXPECT_EQ(e.thread, QThread::currentThread());
        EXPECT_EQ(e.sender, "watcher@vantorel.test");
        EXPECT_EQ(e.recipients, "anna@example.test");
        keys.insert(e.key);
    }
    EXPECT_EQ(keys.size(), count);
    ASSERT_TRUE(peer.WaitForMessages(count));
    QSet<QString> subjects;
    for (const QJsonObject& m : peer.Messages())
        subjects.insert(m.value("subject").toString());
    EXPECT_EQ(subjects.size(), count);
}

// A mail for which the system will not make a thread fails at once with the reason, through
// the pool's result, rather than wait for good; once threads are free the pool sends again. In
// a child process of its own, under a limit on the user's tasks.
TEST(SmtpPool, AMailTheSystemHasNoThreadForFailsWithItsReason) {
    if (!RunsInChild("VANTOREL_POOL_TASKS_CHILD", 60000))
        return;
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    SenderPool pool;
    Collector collector;
    collector.Attach(pool);
    {
        TaskLimit limit(0);
        ASSERT_EQ(limit.error(), "");
        ASSERT_TRUE(pool.Send(TestMail(peer.server()), 1, QStringLiteral("refused")));
    }
    ASSERT_TRUE(WaitFor([&] { return pool.MailsReported() == 1; }, 10000));
    ASSERT_EQ(collector.events.size(), 1);
    EXPECT_EQ(collector.events[0].lRet, smtp::kNoThread);
    EXPECT_EQ(collector.events[0].errDesc,
              "The system has no thread to send the mail now (Resource temporarily unavailable)");
    EXPECT_EQ(collector.events[0].key, 1);
    EXPECT_EQ(collector.events[0].param, "refused");
    EXPECT_EQ(collector.events[0].thread, QThread::currentThread());

    ASSERT_TRUE(pool.Send(TestMail(peer.server()), 2, QString()));
    ASSERT_TRUE(WaitFor([&] { return pool.MailsReported() == 2; }, 30000));
    EXPECT_EQ(collector.events[1].lRet, 0) << collector.events[1].errDesc.toStdString();
    EXPECT_TRUE(peer.WaitForMessages(1));
    pool.BeginShutdown();
    pool.EndShutdown();
}

// A thread of the pool may take its mail, send it, report it and end before Send has looked at
// the thread it started: the system made that thread all the same. Send is held between the
// start and its look until the thread has ended. The mail is reported once with its own
// outcome; afterwards the pool keeps to its limit of threads, and ending it waits for no thread
// that is gone.
TEST(SmtpPool, AThreadThatEndsBeforeSendLooksAtItStillCounts) {
    enum class Then { Destroy, EndShutdown, SendMore };
    const struct {
        const char* what;
        Then then;
    } cases[] = {{"destroyed", Then::Destroy},
                 {"EndShutdown", Then::EndShutdown},
                 {"more mails", Then::SendMore}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pool = std::make_unique<SenderPool>();
        Collector collector;
        collector.Attach(*pool);
        bool ended = true;
        pool->SetAfterThreadStart([&](QThread* thread) { ended = thread->wait(10000) && ended; });
        // Nothing listens on the port: the mail fails at its connect, at once.
        const QString down = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
        ASSERT_TRUE(pool->Send(TestMail(down), 1, QStringLiteral("first")));
        EXPECT_TRUE(ended);
        ASSERT_TRUE(WaitFor([&] { return pool->MailsReported() == 1; }, 10000));
        WaitFor([] { return false; }, 100); // nothing more may arrive
        ASSERT_EQ(collector.events.size(), 1);
        EXPECT_EQ(collector.events[0].lRet, smtp::kConnectFailed)
            << collector.events[0].errDesc.toStdString();
        EXPECT_EQ(collector.events[0].key, 1);
        EXPECT_EQ(collector.events[0].param, "first");
        pool->SetAfterThreadStart(nullptr);

        SilentServer silent;
        if (c.then == Then::SendMore) {
            // One thread at most: the third mail waits while the second waits on its server.
            ASSERT_TRUE(silent.Listen());
            Mail slow = TestMail(silent.address());
            slow.SetTimeout(30000);
            ASSERT_TRUE(pool->Send(slow, 2, QString()));
            ASSERT_TRUE(pool->Send(slow, 3, QString()));
            ASSERT_TRUE(WaitFor([&] { return silent.connections() >= 1; }, 10000));
            EXPECT_FALSE(WaitFor([&] { return silent.connections() > 1; }, 300));
        }
        pool->BeginShutdown();
        // A pool that does not end is left as it is: it would wait for good.
        SenderPool* ending = pool.release();
        if (c.then != Then::Destroy) {
            if (!EndsWithin([ending] { ending->EndShutdown(); }, 10000)) {
                ADD_FAILURE() << "EndShutdown waits for a thread that has ended";
                continue;
            }
            EXPECT_TRUE(
                WaitFor([&] { return ending->MailsReported() == ending->MailsQueued(); }, 10000));
        }
        EXPECT_TRUE(EndsWithin([ending] { delete ending; }, 10000))
            << "destroying the pool waits for a thread that has ended";
    }
}

// A pool made on a worker thread reports there, through that thread's own event loop.
TEST(SmtpPool, ReportsOnTheThreadThatMadeIt) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    QThread worker;
    worker.start();
    std::atomic<QThread*> reportedOn{nullptr};
    std::atomic<int> reports{0};
    std::atomic<qint32> result{-1};
    SenderPool* pool = nullptr;
    QObject context;
    context.moveToThread(&worker);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            pool = new SenderPool;
            QObject::connect(pool, &SenderPool::OnSent,
                             [&](qint32 lRet, const QString&, qint32, const QString&,
                                 const QString&, const QString&) {
                                 result = lRet;
                                 reportedOn = QThread::currentThread();
                                 ++reports;
                             });
            pool->Send(TestMail(peer.server()), 1, QString());
        },
        Qt::BlockingQueuedConnection);
    EXPECT_TRUE(WaitFor([&] { return reports.load() == 1; }, 20000));
    QMetaObject::invokeMethod(
        &context, [&] { delete pool; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    EXPECT_EQ(reportedOn.load(), &worker);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(result.load(), 0);
}

TEST(SmtpPool, ParameterIsKeptToItsFirst1024Characters) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    const QString param = QString(1500, u'x');
    const QList<SentEvent> events = SendThroughPool(TestMail(peer.server()), 12, param);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).key, 12);
    EXPECT_EQ(events.at(0).param, param.left(1024));
}

TEST(SmtpPool, FailuresAreReportedOnceWithTheirReason) {
    SmtpPeer peer;
    SmtpPeer::Options options;
    options.refuseDomain = QStringLiteral("refused.test");
    ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();

    // A refused recipient fails the whole mail: the others get nothing either.
    Mail refused = TestMail(peer.server());
    refused.AddRecipient(QStringLiteral("Nobody"), QStringLiteral("nobody@refused.test"));
    QList<SentEvent> events = SendThroughPool(refused);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, 550);
    EXPECT_TRUE(events.at(0).errDesc.contains("nobody@refused.test"));
    EXPECT_TRUE(peer.Messages().isEmpty());

    // Nothing listens on this port.
    Mail down = TestMail(QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
    events = SendThroughPool(down);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, smtp::kConnectFailed);
    EXPECT_TRUE(events.at(0).errDesc.contains("127.0.0.1")) << events.at(0).errDesc.toStdString();

    Mail noServer = TestMail(QString());
    events = SendThroughPool(noServer);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, smtp::kInvalidMail);
}

TEST(SmtpPool, SilentServerTimesOut) {
    SilentServer silent;
    ASSERT_TRUE(silent.Listen());
    Mail mail = TestMail(silent.address());
    mail.SetTimeout(300);
    const QList<SentEvent> events = SendThroughPool(mail);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, smtp::kTimedOut) << events.at(0).errDesc.toStdString();
}

TEST(SmtpPool, ShutdownRefusesNewMailsAndDestructionStopsOnesInProgress) {
    SilentServer silent;
    ASSERT_TRUE(silent.Listen());
    Collector collector;
    QElapsedTimer timer;
    {
        SenderPool pool;
        collector.Attach(pool);
        Mail mail = TestMail(silent.address());
        mail.SetTimeout(60000);
        ASSERT_TRUE(pool.Send(mail, 1, QString()));
        ASSERT_TRUE(WaitFor([&] { return silent.connections() == 1; }, 10000));
        pool.BeginShutdown();
        EXPECT_FALSE(pool.Send(mail, 2, QString()));
        EXPECT_EQ(pool.MailsQueued(), 1);
        EXPECT_EQ(pool.MailsReported(), 0);
        timer.start();
    }
    // The mail in progress was stopped rather than waited out.
    EXPECT_LT(timer.elapsed(), 10000);
    WaitFor([] { return false; }, 100);
    EXPECT_TRUE(collector.events.isEmpty());
}

// However the pool ends, a mail still waiting on its server is stopped rather than waited out:
// on the connect, on the TLS handshake, or on a reply.
TEST(SmtpPool, EndingThePoolStopsAMailWhereverItWaits) {
    enum class Stage { Connect, Handshake, Reply };
    struct Case {
        const char* what;
        Stage stage;
        bool destroy; // else EndShutdown
    } cases[] = {{"connect, destroyed", Stage::Connect, true},
                 {"connect, EndShutdown", Stage::Connect, false},
                 {"handshake, destroyed", Stage::Handshake, true},
                 {"handshake, EndShutdown", Stage::Handshake, false},
                 {"reply, destroyed", Stage::Reply, true},
                 {"reply, EndShutdown", Stage::Reply, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::HangingListener hanging;
        SilentServer silent;
        QString server;
        if (c.stage == Stage::Connect) {
            ASSERT_TRUE(hanging.ok());
            server = QStringLiteral("127.0.0.1:%1").arg(hanging.port());
        } else {
            ASSERT_TRUE(silent.Listen());
            server = silent.address();
        }
        Mail mail = TestMail(server);
        mail.SetTimeout(40000);
        if (c.stage == Stage::Handshake) {
            ASSERT_EQ(mail.StartSSL(), 0);
            mail.SetImplicitTlsPort(server.section(u':', 1).toUShort());
        }
        Collector collector;
        QElapsedTimer timer;
        {
            SenderPool pool;
            collector.Attach(pool);
            ASSERT_TRUE(pool.Send(mail, 1, QString()));
            if (c.stage != Stage::Connect) {
                ASSERT_TRUE(WaitFor([&] { return silent.connections() == 1; }, 10000));
            }
            pool.BeginShutdown();
            timer.start();
            if (!c.destroy) {
                pool.EndShutdown();
                EXPECT_LT(timer.elapsed(), 20000);
                // A pool that lives on reports the stopped mail.
                EXPECT_TRUE(WaitFor([&] { return !collector.events.isEmpty(); }, 10000));
            }
        }
        EXPECT_LT(timer.elapsed(), 20000);
        ASSERT_EQ(collector.events.size(), c.destroy ? 0 : 1);
        if (!c.destroy) {
            EXPECT_EQ(collector.events.at(0).lRet, smtp::kAborted);
        }
    }
}

} // namespace
