// A kept apartment thread: the second apartment on it finds nothing of the first, as a new
// thread would, but for the database handle its connection cache keeps.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "platform/apartment.h"
#include "platform/db.h"
#include "platform/window.h"
#include "tests/support/testenv.h"

#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

using namespace platform;
using platform::db::Connection;
using testing_support::WaitFor;

namespace {

class Worker : public ApartmentObject {};

std::atomic<bool> g_lateEventArrived = false;

// As on a loaded machine: the end of the first apartment takes a while after it left the
// running ones, before its thread is parked.
std::atomic<bool> g_slowEnd = false;
void SlowEnd() {
    if (g_slowEnd.exchange(false))
        QThread::msleep(300);
}

// A worker's hidden window holding what a run holds: a download client and a database
// connection in a transaction. It closes itself when the run is over, as the worker does.
class RunWindow : public QObject, public Window {
public:
    DataConnection client;
    Connection db;
};

QString ConnectionTo(const QTemporaryDir& dir) {
    return QStringLiteral("Data Source=") + dir.filePath(QStringLiteral("db.mdb"));
}

TEST(KeptThread, TheSecondApartmentSeesNothingOfTheFirst) {
    RegisterClass("Test.Worker", [] { return std::make_unique<Worker>(); });
    AtApartmentEnd(&SlowEnd);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        Connection db;
        db.Open(ConnectionTo(dir), QStringLiteral("CREATE TABLE t (x TEXT)"));
    }

    // An object of the test on the apartments' thread, alive across both: what reaches it
    // after the first apartment ended would reach the second.
    QObject* receiver = nullptr;
    sqlite3* firstHandle = nullptr;
    QThread* firstThread = nullptr;
    {
        auto first = CreateObject("Test.Worker", [&](ApartmentObject&) {
            receiver = new QObject;
            EXPECT_TRUE(mdlDataConnection::StartWinsock());
            auto* spare = new DataConnection;
            auto* w = new RunWindow;
            delete spare; // the table keeps the slot it grew by
            w->setCaption(QStringLiteral("first run"));
            w->db.Open(ConnectionTo(dir));
            w->db.Execute(QStringLiteral("BEGIN"));
            w->db.Execute(QStringLiteral("INSERT INTO t (x) VALUES ('left in a transaction')"));
            firstHandle = w->db.raw();
            EXPECT_EQ(mdlDataConnection::LiveCount(), 1);
            EXPECT_EQ(mdlDataConnection::SlotCount(), 2);
            QMetaObject::invokeMethod(w, [w] { w->deleteLater(); }, Qt::QueuedConnection);
            errno = EBADF;
        });
        firstThread = first->thread();
        g_slowEnd = true;
    }
    // The apartment ends before its thread has run the end hooks and is parked: wait for the
    // thread, not for the apartment.
    ASSERT_TRUE(WaitFor([] { return ParkedThreads() >= 1; }, 5000));
    EXPECT_EQ(RunningApartments(), 0);
    // An event for an object the first left behind, waiting while the thread is parked.
    QMetaObject::invokeMethod(
        receiver, [] { g_lateEventArrived = true; }, Qt::QueuedConnection);

    auto second = CreateObject("Test.Worker", [&](ApartmentObject&) {
        EXPECT_EQ(errno, 0);
        EXPECT_FALSE(mdlDataConnection::IsWinsockStarted());
        EXPECT_EQ(mdlDataConnection::NotificationWindow(), nullptr);
        EXPECT_EQ(mdlDataConnection::SlotCount(), 0);
        EXPECT_EQ(mdlDataConnection::LiveCount(), 0);
        EXPECT_EQ(FindWindowByCaption(QStringLiteral("first run")), 0);
        EXPECT_EQ(WindowCountOnThread(QThread::currentThread()), 0);

        // The cache hands over the first's database handle, without its transaction.
        EXPECT_EQ(db::KeptHandles(), 1);
        Connection db;
        db.Open(ConnectionTo(dir));
        EXPECT_EQ(db.raw(), firstHandle);
        EXPECT_NE(sqlite3_get_autocommit(db.raw()), 0);
        EXPECT_EQ(db.Query(QStringLiteral("SELECT count(*) FROM t")).Field(0).toInt(), 0);
    });
    EXPECT_EQ(second->thread(), firstThread) << "the second apartment runs on the parked thread";
    // The event for the first never comes.
    EXPECT_FALSE(WaitFor([] { return g_lateEventArrived.load(); }, 300));
    second->Call([&](ApartmentObject&) { delete receiver; });
    second.reset();
    EXPECT_TRUE(WaitFor([] { return RunningApartments() == 0; }, 5000));
    UnregisterClass("Test.Worker");
}

} // namespace
