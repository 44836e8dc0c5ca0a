/*
 * Turns the signals of one connection into a list of texts that a test can compare in a single
 * check. Each signal handler appends its text through Add, which also notes calls from a foreign
 * thread. Tests create the recorder before they start a fetch, call WaitEnd to run events until an
 * ending signal sets the flag, and then read the list directly or through Outline. The flag stays
 * set, so a second fetch needs it cleared first.
 */
#pragma once
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "tests/support/testenv.h"

#include <QStringList>
#include <QThread>

namespace http_test {

// Records the events of a DataConnection in their order, as short texts:
// "Connected", "QuerySent", "Bytes:<ReceivedBytes>", "Stream:<n>", "Moved:<url>",
// "Failed:<code>", "Disconnected".
class Recorder {
public:
    explicit Recorder(DataConnection& c) : c_(c) {
        // The handlers are connected without a context object, so they run directly on the thread
        // that emits the signal; that is what makes the thread check in Add meaningful.
        QObject::connect(&c, &DataConnection::Connected, [this](int) { Add("Connected"); });
        QObject::connect(&c, &DataConnection::QuerySent, [this](int) { Add("QuerySent"); });
        QObject::connect(&c, &DataConnection::BytesReceived,
                         [this](int n, int) { Add(QStringLiteral("Bytes:%1").arg(n)); });
        QObject::connect(&c, &DataConnection::StreamBytes, [this](int n, const QByteArray& b, int) {
            Add(QStringLiteral("Stream:%1").arg(n));
            streamed += b;
        });
        QObject::connect(&c, &DataConnection::ObjectMoved,
                         [this](const QString& url, int) { Add(QStringLiteral("Moved:") + url); });
        QObject::connect(&c, &DataConnection::DownloadFailed, [this](int why, int) {
            Add(QStringLiteral("Failed:%1").arg(why));
            // A failure with this code does not end the wait; for it, ended is set by another
            // event such as Disconnected.
            if (why != DataConnection::FailReplyCode)
                ended = true;
        });
        QObject::connect(&c, &DataConnection::Disconnected, [this](int) {
            Add("Disconnected");
            ended = true;
        });
    }

    // Runs the thread's events until the download ended (bounded).
    bool WaitEnd(int timeoutMs = 10000) {
        return testing_support::WaitFor([this] { return ended; }, timeoutMs);
    }

    // The events without the byte counts (those depend on how the bytes came in).
    QStringList Outline() const {
        QStringList out;
        for (const QString& e : events) {
            if (e.startsWith(QLatin1String("Bytes:")) || e.startsWith(QLatin1String("Stream:"))) {
                // A run of byte events becomes a single "Bytes", so Bytes:10, Bytes:20 gives one
                // entry, while another event in between starts a new one.
                if (out.isEmpty() || out.last() != QLatin1String("Bytes"))
                    out << QStringLiteral("Bytes");
            } else {
                out << e;
            }
        }
        return out;
    }

    QStringList events;
    QByteArray streamed;
    bool ended = false;
    bool onOtherThread = false;

private:
    void Add(const QString& e) {
        if (QThread::currentThread() != c_.thread())
            onOtherThread = true;
        events << e;
    }
    DataConnection& c_;
};

} // namespace http_test
