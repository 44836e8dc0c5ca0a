// The HTTP client's real path: a request to a loopback server whose whole reply is the input
// (after one byte of options), through the header parser and the body handling.
#include "fuzzsupport.h"

#include "http/dataconnection.h"
#include "http/mdldataconnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputPeer* peer = [] {
        fuzz::EnsureApp();
        mdlDataConnection::StartWinsock();
        return new fuzz::InputPeer(
            [](const QByteArray& read) { return read.endsWith("\r\n\r\n"); });
    }();
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    peer->SetInput(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    DataConnection c;
    c.setDownloadType(options & 1 ? DataConnection::OutputStream : DataConnection::OutputMemory);
    c.setUseResume(options & 2);
    c.setResumeFrom(options & 4 ? 1 : 0);
    c.setMaxDownload(options & 8 ? 64 : -1);
    c.setPacketSize(options & 16 ? 7 : 10000); // small reads split the header anywhere
    c.setAutoRedirect(false);                  // a Location never leaves the loopback peer
    bool ended = false;
    QObject::connect(&c, &DataConnection::Disconnected, [&](int) { ended = true; });
    QObject::connect(&c, &DataConnection::DownloadFailed, [&](int why, int) {
        if (why != DataConnection::FailReplyCode)
            ended = true;
    });
    c.FetchURLString(QStringLiteral("http://127.0.0.1:%1/page").arg(peer->port()));
    if (!fuzz::RunUntil([&] { return ended; }, 5000))
        c.Disconnect();
    (void)c.GetBufferAsString();
    (void)c.DownloadLength();
    return 0;
}
