// Download speed of DataConnection: a 50 MB body from a local server into the memory buffer
// and into a file, beside curl on the same address, with two receive sizes.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "tests/http/scriptedserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Decimal megabytes, to match the division by 1e6 in MBps: this body counts as exactly 50 MB.
constexpr int kBodySize = 50 * 1000 * 1000;
constexpr int kRuns = 5;

struct Result {
    double seconds = -1;
    int readNotifications = 0;
    bool ok = false;
};

// Times one download from the request to its closing signal. The run counts as good only if
// Disconnected arrives; a failure signal or the time limit leaves ok false.
Result FetchOnce(const QString& url, int output, int packetSize, const QString& file) {
    Result result;
    DataConnection c;
    c.setDownloadType(output);
    c.setUseTempFile(false);
    c.setFilename(file);
    c.setPacketSize(packetSize);

    // Count the read notifications on their way to the client.
    platform::net::NotificationWindow* window = mdlDataConnection::NotificationWindow();
    // The procedure in place is taken out first, so that the counting one can pass every message
    // on to it. The counting one refers to locals of this function and must be taken off again
    // before the return.
    auto inner = window->SetWindowProc(nullptr);
    window->SetWindowProc(
        [&](platform::net::NotificationWindow* w, quint32 m, quintptr wp, qintptr lp) -> qintptr {
            if (m == mdlDataConnection::kSocketMessage &&
                platform::net::NotificationEvent(lp) == platform::net::FD_READ)
                ++result.readNotifications;
            return inner(w, m, wp, lp);
        });

    QEventLoop loop;
    QObject::connect(&c, &DataConnection::Disconnected, [&](int) {
        result.ok = true;
        loop.quit();
    });
    QObject::connect(&c, &DataConnection::DownloadFailed, [&](int, int) { loop.quit(); });
    // Ends a stalled run after two minutes. The loop is the timer's context, so a run that
    // finishes sooner leaves no call behind.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    c.FetchURLString(url);
    // A quit sent before exec has no effect. If the transfer is already over here, entering the
    // loop would just wait for the time limit.
    if (c.IsConnected())
        loop.exec();
    result.seconds = timer.nsecsElapsed() / 1e9;
    if (output == DataConnection::OutputMemory && c.GetBufferSize() != kBodySize)
        result.ok = false;
    window->SetWindowProc(inner);
    return result;
}

// The time includes starting the curl process. A failed or overlong run gives -1, which the caller
// leaves out.
double CurlOnce(const QString& curl, const QString& url) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(curl, {"-s", "-o", "/dev/null", url});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// With an even count this takes the upper of the two middle values, so index 2 of 4. No values
// give 0, which MBps turns into a speed of 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double MBps(double seconds) {
    return seconds > 0 ? kBodySize / 1e6 / seconds : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mdlDataConnection::StartWinsock();

    // Built once, headers and body together, so making it costs nothing during a run. The server's
    // handler refers to it, so it must be declared before the server and outlive it.
    QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(kBodySize) +
                       "\r\nContent-Type: application/octet-stream\r\n\r\n";
    reply += QByteArray(kBodySize, 'v');
    http_test::ScriptedServer server([&reply](http_test::ScriptedConnection& c) {
        c.ReadRequest();
        c.Send(reply);
        c.Close();
    });
    const QString url = server.url(QStringLiteral("/big"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("big.bin"));

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    std::vector<double> curlTimes;
    // Without curl on the path the loop is skipped, its speed stays 0 and the ratio column shows
    // 0.00.
    for (int i = 0; curl.size() && i < kRuns; ++i) {
        const double t = CurlOnce(curl, url);
        if (t > 0)
            curlTimes.push_back(t);
    }
    const double curlMBps = MBps(Median(curlTimes));
    std::printf("50 MB body from 127.0.0.1, median of %d runs\n", kRuns);
    std::printf("%-28s %10s %10s %14s\n", "case", "MB/s", "vs curl", "read notif.");
    std::printf("%-28s %10.1f %10s %14s\n", "curl -o /dev/null", curlMBps, "1.00", "-");

    struct Case {
        const char* name;
        int output;
        int packetSize;
    } cases[] = {
        {"memory, PacketSize 10000", DataConnection::OutputMemory, 10000},
        {"memory, PacketSize 65536", DataConnection::OutputMemory, 65536},
        {"file, PacketSize 10000", DataConnection::OutputFile, 10000},
        {"file, PacketSize 65536", DataConnection::OutputFile, 65536},
    };
    int failures = 0;
    for (const Case& k : cases) {
        std::vector<double> times;
        std::vector<double> reads;
        for (int i = 0; i < kRuns; ++i) {
            const Result r = FetchOnce(url, k.output, k.packetSize, file);
            // Failed runs stay out of both medians but are counted, and a single one makes the
            // exit code 1.
            if (!r.ok) {
                ++failures;
                continue;
            }
            times.push_back(r.seconds);
            reads.push_back(r.readNotifications);
        }
        const double mbps = MBps(Median(times));
        std::printf("%-28s %10.1f %10.2f %14.0f\n", k.name, mbps,
                    curlMBps > 0 ? mbps / curlMBps : 0.0, Median(reads));
    }
    if (failures)
        std::printf("%d runs failed\n", failures);
    return failures ? 1 : 0;
}
