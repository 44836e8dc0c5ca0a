// What the TLS library keeps for a mail's thread goes when its mail is done, not when the thread
// ends: the thread may go on to the next mail, and it ends only after the pool's wait has
// returned, maybe after the process has ended.
#include "smtppeer.h"

#include "smtp/senderpool.h"
#include "tests/support/childtest.h"

#include <QSet>
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

using namespace testing_support;

namespace {

// Every block the TLS library holds, by the thread that allocated it.
struct Block {
    int thread = 0;
    const char* file = nullptr;
    int line = 0;
};
struct Blocks {
    std::mutex mutex;
    std::unordered_map<void*, Block> live;
    QSet<int> threads; // every thread that allocated
    int lastThread = 0;
};
// Never freed: the library frees through it until the process ends.
Blocks* g_blocks = new Blocks;

// Under g_blocks->mutex.
int ThisThread() {
    thread_local int id = 0;
    if (id == 0) {
        id = ++g_blocks->lastThread;
        g_blocks->threads.insert(id);
    }
    return id;
}

void* Allocate(size_t bytes, const char* file, int line) {
    if (bytes == 0)
        return nullptr;
    void* p = std::malloc(bytes);
    if (p) {
        std::lock_guard lock(g_blocks->mutex);
        g_blocks->live[p] = Block{ThisThread(), file, line};
    }
    return p;
}

void Free(void* p, const char*, int) {
    if (!p)
        return;
    std::lock_guard lock(g_blocks->mutex);
    g_blocks->live.erase(p);
    std::free(p);
}

void* Reallocate(void* p, size_t bytes, const char* file, int line) {
    if (!p)
        return Allocate(bytes, file, line);
    if (bytes == 0) {
        Free(p, file, line);
        return nullptr;
    }
    std::lock_guard lock(g_blocks->mutex);
    // The block stays its first thread's.
    const auto it = g_blocks->live.find(p);
    const Block block = it != g_blocks->live.end() ? it->second : Block{ThisThread(), file, line};
    void* moved = std::realloc(p, bytes);
    if (moved) {
        if (it != g_blocks->live.end())
            g_blocks->live.erase(it);
        g_blocks->live[moved] = block;
    }
    return moved;
}

// Blocks still held that threads other than these allocated, as "file:line" each.
QStringList HeldByOtherThreads(const QSet<int>& threads) {
    std::lock_guard lock(g_blocks->mutex);
    QStringList held;
    for (const auto& [p, block] : g_blocks->live)
        if (!threads.contains(block.thread))
            held << QStringLiteral("%1:%2").arg(QString::fromLatin1(block.file)).arg(block.line);
    return held;
}

TEST(SmtpTlsThreads, AMailsThreadHoldsNoTlsStateOnceItsMailIsDone) {
    // In a process of its own, which has not used the TLS library yet.
    if (!RunsInChild("VANTOREL_TLS_THREAD_CHILD", 120000))
        return;
    ASSERT_EQ(CRYPTO_set_mem_functions(Allocate, Reallocate, Free), 1)
        << "the TLS library was used before the test";
    ASSERT_TRUE(TestPki::Get().error.isEmpty()) << TestPki::Get().error.toStdString();
    SmtpPeer peer;
    SmtpPeer::Options options;
    options.mode = QStringLiteral("starttls");
    ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
    smtp::Mail mail = TestMail(peer.server());
    ASSERT_EQ(mail.StartSSL(), 0);
    mail.AddCaCertificates(TestPki::Get().ca);

    // A first mail sets up what the library keeps for the whole process.
    const QList<SentEvent> first = SendThroughPool(mail);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(first.at(0).lRet, 0) << first.at(0).errDesc.toStdString();
    QSet<int> before;
    {
        std::lock_guard lock(g_blocks->mutex);
        before = g_blocks->threads;
    }

    // The next one runs on a new thread, which then waits in a mail to a server that says
    // nothing: the thread lives on after its first mail.
    SilentServer silent;
    ASSERT_TRUE(silent.Listen());
    qint32 result = -1;
    smtp::SenderPool pool;
    pool.SetThreadLimit(1);
    QObject::connect(&pool, &smtp::SenderPool::OnSent,
                     [&](qint32 lRet, const QString&, qint32 key, const QString&, const QString&,
                         const QString&) {
                         if (key == 1)
                             result = lRet;
                     });
    ASSERT_TRUE(pool.Send(mail, 1, QString()));
    ASSERT_TRUE(pool.Send(TestMail(silent.address()), 2, QString()));
    ASSERT_TRUE(WaitFor([&] { return result != -1 && silent.connections() == 1; }, 20000));
    EXPECT_EQ(result, 0);
    const QStringList held = HeldByOtherThreads(before);
    EXPECT_TRUE(held.isEmpty()) << held.size() << " blocks of the mail's thread, allocated at "
                                << held.mid(0, 20).join(QStringLiteral(", ")).toStdString();
    pool.EndShutdown();
    ASSERT_TRUE(peer.WaitForMessages(2));
}

} // namespace
