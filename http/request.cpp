// Fetching one address: address parsing, output, connect, request, reply header, body, close.
#include "http/ansi.h"
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"

#include "platform/net/notificationwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace http_detail;
namespace net = platform::net;

namespace {

struct Address {
    bool ok = false;
    QString host;
    int port = 80;
};

// An "http" address with a host and a port above 0; the host comes back in lower case.
Address ParseHttpAddress(const QString& address) {
    const QString work = address.toLower() + QLatin1Char('/');
    const qsizetype scheme = work.indexOf(QLatin1String("://"));
    if (scheme < 0 || work.left(scheme) != QLatin1String("http"))
        return {};
    constexpr qsizetype start = 7; // the host begins with the 8th character
    const qsizetype slash = work.indexOf(QLatin1Char('/'), start);
    QString host = work.mid(start, slash - start);
    int port = 80;
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const qint64 p = LeadingNumber(host.mid(colon + 1));
        if (p <= 0)
            return {};
        port = static_cast<int>(p);
        host = host.left(colon);
    }
    if (host.isEmpty())
        return {};
    return {true, host, port};
}

// Line breaks or other control characters would change the request itself.
bool UnfitForRequest(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool HasScheme(const QString& location) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(location).hasMatch();
}

bool WriteAll(int fd, const char* data, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

} // namespace

void DataConnection::FetchURLString(const QString& sURL) {
    const Address a = ParseHttpAddress(sURL);
    if (!a.ok) {
        emit DownloadFailed(FailAddress, id_);
        return;
    }
    url_ = sURL;
    hostname_ = a.host;
    port_ = a.port;
    redirects_ = 0; // a new fetch, whatever a redirect that failed to connect left behind
    redirectLimitReached_ = false;
    memoryBudgetReached_ = false;
    authorizationDropped_ = false;
    FetchURL();
}

void DataConnection::FetchURL() {
    if (UnfitForRequest(url_) || UnfitForRequest(hostname_)) {
        emit DownloadFailed(FailAddress, id_);
        return;
    }
    ++download_;
    const Watch w = watch();
    if (!redirect_) {
        redirects_ = 0; // a fetch of its own, not the next step of a redirect
        redirectLimitReached_ = false;
        memoryBudgetReached_ = false;
        authorizationDropped_ = false;
    }
    closed_ = false;
    headerMode_ = true;
    headerBytes_.clear();
    handshakeDone_ = false;
    receivedBytes_ = 0;
    downloadLength_ = -1;
    socks5Stage_ = 0;
    httpReply_ = 0;
    abort_ = false;
    ClearBuffer();
    proxyReply_.clear();
    unsent_.clear();
    requestSent_ = false;
    draining_ = false;
    if (resumeFrom_ == 0)
        useResume_ = false;

    if (downloadType_ == OutputFile && !redirect_) {
        CloseOutputFile(); // one left by an abandoned download
        if (!OpenOutputFile()) {
            // The download this one replaces must not go on into the new state.
            DropSocket();
            isConnected_ = false;
            emit DownloadFailed(FailCreateFile, id_);
            return;
        }
    }

    if (socket_ != net::kNoSocket) {
        DropSocket();
        isConnected_ = false;
        QCoreApplication::processEvents(); // lets what is pending on this thread run
        if (!Still(this, w))
            return;
    }

    const bool viaProxy = proxyType_ != ProxyNone;
    socket_ =
        viaProxy ? ConnectSocket(proxyHostname_, proxyPort_) : ConnectSocket(hostname_, port_);
    if (socket_ == net::kNoSocket) {
        CloseOutputFile();
        isConnected_ = false;
        emit DownloadFailed(viaProxy ? FailConnectProxy : FailConnectHost, id_);
        return;
    }
    isConnected_ = true;
    if (!redirect_)
        emit Connected(id_);
}

net::Socket DataConnection::ConnectSocket(const QString& host, int port) {
    const qint64 address = ResolveHost(host);
    if (address < 0)
        return net::kNoSocket;
    const net::Socket s = net::CreateTcpSocket();
    if (s == net::kNoSocket)
        return net::kNoSocket;
    if (!net::SetHardClose(s) ||
        !net::Connect(s, static_cast<quint32>(address), static_cast<quint16>(port & 0xFFFF),
                      connectDeadline_) ||
        !net::AsyncSelect(s, mdlDataConnection::NotificationWindow(),
                          mdlDataConnection::kSocketMessage, mdlDataConnection::kSocketEvents)) {
        net::CloseSocket(s);
        return net::kNoSocket;
    }
    return s;
}

qint64 DataConnection::ResolveHost(const QString& host) const {
    return net::ResolveIPv4(host, connectDeadline_);
}

bool DataConnection::OpenOutputFile() {
    int fd = -1;
    if (useTempFile_) {
        // A new file of our own: never one that appeared under the name meanwhile.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            filename_ = MakeTempFilename();
            if (filename_.isEmpty())
                return false;
            fd = ::open(QFile::encodeName(filename_).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                return false;
        }
    } else if (!filename_.isEmpty()) {
        const int flags = useResume_ ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT;
        fd = ::open(QFile::encodeName(filename_).constData(), flags | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return false;
    // Shared with nobody: a second download into the same file fails instead of mixing bytes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (!useResume_ && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    file_ = fd;
    return true;
}

QString DataConnection::MakeTempFilename() {
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        return QString();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (;;) {
        QString candidate;
        for (int i = 0; i < 8; ++i)
            candidate += RandomNameChar();
        candidate += QStringLiteral(".tmp");
        if (!QFileInfo::exists(folder + candidate))
            return folder + candidate;
    }
}

QChar DataConnection::RandomNameChar() {
    QRandomGenerator* random = QRandomGenerator::system();
    if (static_cast<int>(random->generateDouble() * 3) == 0)
        return QLatin1Char(
            static_cast<char>('0' + static_cast<int>(random->generateDouble() * 10)));
    const QChar letter(
        QLatin1Char(static_cast<char>('A' + static_cast<int>(random->generateDouble() * 26))));
    return static_cast<int>(random->generateDouble() * 2) == 0 ? letter.toLower() : letter;
}

QString DataConnection::BuildRequest() const {
    const QLatin1String crlf("\r\n");
    QString r = QStringLiteral("GET ") + url_ + QStringLiteral(" HTTP/1.0") + crlf;
    r += QStringLiteral("Accept: */*") + crlf;
    r += QStringLiteral("User-Agent: ") + UserAgent() + crlf;
    r += QStringLiteral("Host: ") + hostname_ + crlf;
    if (useResume_)
        r += QStringLiteral("Range: bytes=") + QString::number(resumeFrom_) + QLatin1Char('-') +
             crlf;
    if (proxyType_ == ProxyHttp)
        r += QStringLiteral("Proxy-Connection: Keep-Alive") + crlf;
    if (!allowCache_) {
        r += QStringLiteral("Pragma: no-cache") + crlf;
        r += QStringLiteral("Cache-Control: no-cache") + crlf;
    }
    if (useHttpAuthorization_ && !authorizationDropped_ &&
        !(httpUser_.isEmpty() && httpPass_.isEmpty()))
        r += QStringLiteral("Authorization: Basic ") +
             ToBase64(httpUser_ + QLatin1Char(':') + httpPass_) + crlf;
    r += crlf;
    return r;
}

int DataConnection::SendData(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return 0;
    return net::Send(socket_, bytes.constData(), static_cast<int>(bytes.size()));
}

void DataConnection::SendHttpRequest() {
    if (requestSent_ && unsent_.isEmpty())
        return; // the whole request is out already
    const bool first = !requestSent_;
    const QByteArray request = first ? ToAnsi(BuildRequest()) : unsent_;
    const int n = SendData(request);
    if (n < 0) {
        isConnected_ = false;
        DropSocket();
        emit DownloadFailed(FailSend, id_);
        return;
    }
    // What the socket did not take goes out with the next write notification.
    unsent_ = request.mid(n);
    requestSent_ = true;
    if (first)
        emit QuerySent(id_);
}

void DataConnection::ProcessMessage(int Message) {
    switch (net::NotificationEvent(Message)) {
    case net::FD_READ:
        HandleRead();
        break;
    case net::FD_WRITE:
        HandleWrite();
        break;
    case net::FD_CLOSE:
        CloseHandling();
        break;
    default:
        break;
    }
}

void DataConnection::HandleRead() {
    if (!isConnected_)
        return;
    if (InProxyHandshake())
        ProxyReadStep();
    else
        ReadLoop();
}

void DataConnection::HandleWrite() {
    if (!isConnected_)
        return;
    if (InProxyHandshake())
        ProxyWriteStep();
    else
        SendHttpRequest();
}

void DataConnection::ReadLoop() {
    const Watch w = watch();
    const int size = packetSize_;
    if (received_.size() < size)
        received_.resize(size);
    for (;;) {
        if (socket_ == net::kNoSocket || closed_)
            return;
        const int n = net::Recv(socket_, received_.data(), size);
        if (n <= 0)
            return;
        if (headerMode_) {
            if (!GrowHeader(n)) {
                RefuseForMemory();
                return;
            }
            const qsizetype from = qMax<qsizetype>(0, headerBytes_.size() - 3);
            headerBytes_.append(received_.constData(), n);
            const qsizetype end = headerBytes_.indexOf("\r\n\r\n", from);
            const qsizetype headerSize = end < 0 ? headerBytes_.size() : end + 4;
            if (headerSize > kMaxHeaderBytes) {
                // A header that never ends would take all memory: give the reply up.
                headerBytes_.clear();
                Rehold();
                headerMode_ = false;
                CloseOutputFile();
                isConnected_ = false;
                closed_ = true;
                DropSocket();
                emit DownloadFailed(FailReplyCode, id_);
                return;
            }
            if (end < 0) {
                if (n == size)
                    continue;
                return;
            }
            const QString header = FromAnsi(headerBytes_.left(end + 4));
            const QByteArray body = headerBytes_.mid(end + 4);
            headerBytes_.clear();
            Rehold();
            headerMode_ = false;
            if (!ParseReplyHeader(header))
                return;
            if (!body.isEmpty() && !redirect_)
                ProcessData(body.constData(), static_cast<int>(body.size()));
            return; // the body goes on with the next read notification
        }
        const int taken = ProcessData(received_.constData(), n);
        if (taken < 0 || !Still(this, w) || taken != size)
            return;
    }
}

bool DataConnection::ParseReplyHeader(const QString& header) {
    const Watch w = watch();
    redirect_ = false;
    location_.clear();

    QString text = header;
    const QString status = mdlDataConnection::PopLine(text);
    bool haveLength = false;
    qint64 length = -1;
    while (!text.isEmpty()) {
        const QString line = mdlDataConnection::PopLine(text);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = line.left(colon).toLower();
        if (name == QLatin1String("content-length")) {
            length = LeadingNumber(line.mid(15));
            haveLength = true;
        } else if (name == QLatin1String("location")) {
            location_ = line.mid(9).trimmed();
        }
    }

    const qsizetype b1 = status.indexOf(QLatin1Char(' '));
    const qsizetype b2 = b1 < 0 ? -1 : status.indexOf(QLatin1Char(' '), b1 + 1);
    httpReply_ = (b1 < 0 || b2 < 0 || b2 == b1 + 1)
                     ? 999
                     : static_cast<int>(LeadingNumber(status.mid(b1 + 1, b2 - b1 - 1)));
    if (haveLength) {
        // An unknown length stays unknown; a resumed body counts from the resume offset. The
        // sum of a resumed file over 2 GB passes int's range, so it is taken in 64 bits and
        // held at the property's bounds.
        qint64 total = length;
        if (useResume_ && httpReply_ != 200)
            total += resumeFrom_;
        constexpr qint64 lo = std::numeric_limits<int>::min();
        constexpr qint64 hi = std::numeric_limits<int>::max();
        downloadLength_ = static_cast<int>(qBound(lo, total, hi));
    }

    if ((httpReply_ == 200 || httpReply_ == 206) && downloadType_ == OutputMemory && length > 0)
        ReserveBody(length);

    switch (httpReply_) {
    case 206:
        receivedBytes_ = resumeFrom_;
        if (file_ >= 0) {
            struct stat st {};
            if (::fstat(file_, &st) == 0 && st.st_size >= resumeFrom_)
                ::lseek(file_, resumeFrom_, SEEK_SET);
        }
        return true;
    case 200:
        useResume_ = false;
        if (file_ >= 0) {
            // The whole body comes again: nothing of an older, longer file may stay behind it.
            ::lseek(file_, 0, SEEK_SET);
            if (::ftruncate(file_, 0) != 0) {
                // Writing from the start still gives the body; a longer tail may remain.
            }
        }
        return true;
    case 301:
    case 302:
        if (!location_.isEmpty()) {
            if (autoRedirect_)
                return FollowRedirect();
            emit ObjectMoved(location_, id_);
            return Still(this, w);
        }
        break;
    default:
        break;
    }
    emit DownloadFailed(FailReplyCode, id_);
    return Still(this, w);
}

bool DataConnection::FollowRedirect() {
    const Watch w = watch();
    if (redirects_ >= kMaxRedirects) {
        redirectLimitReached_ = true;
        emit DownloadFailed(FailReplyCode, id_);
        return Still(this, w);
    }
    const QString location = location_;
    if (HasScheme(location)) {
        // A full address names the host to ask; one that is not "http" cannot be followed.
        const Address a = ParseHttpAddress(location);
        if (!a.ok || UnfitForRequest(location)) {
            emit DownloadFailed(FailReplyCode, id_);
            return Still(this, w);
        }
        // The user name and password are for the host that was asked first: another host or
        // port is not sent them, for the rest of this fetch.
        if (a.host != hostname_ || a.port != port_)
            authorizationDropped_ = true;
        hostname_ = a.host;
        port_ = a.port;
    } else if (UnfitForRequest(location)) {
        emit DownloadFailed(FailReplyCode, id_);
        return Still(this, w);
    }
    redirect_ = true;
    ++redirects_;
    url_ = location;
    FetchURL();
    return false; // the rest of the redirect reply is dropped
}

void DataConnection::ReserveBody(qint64 length) {
    // The memory a known body needs is taken at once, so the buffer's growth (by its rule, on
    // the capacity count) copies nothing. A length past any sensible body is not trusted.
    constexpr qint64 kMostReserved = 256LL * 1024 * 1024;
    qint64 wanted = std::min(length, kMostReserved);
    if (maxDownload_ >= 0)
        wanted = std::min<qint64>(wanted, maxDownload_);
    // Without room in the page budget the body grows as it comes, as far as there is room.
    if (used_ + wanted > buffer_.capacity() &&
        held_.Resize(headerBytes_.capacity() + used_ + wanted))
        buffer_.reserve(used_ + wanted);
}

int DataConnection::ProcessData(const char* data, int n) {
    const Watch w = watch();
    if (maxDownload_ >= 0 && receivedBytes_ + n >= maxDownload_) {
        n = static_cast<int>(maxDownload_ - receivedBytes_);
        if (n <= 0) {
            if (draining_)
                return -1; // the close handling that drains ends the download itself
            if (socket_ != net::kNoSocket)
                net::Shutdown(socket_, net::ShutdownHow::Both);
            CloseHandling();
            if (Still(this, w)) {
                DropSocket();
                isConnected_ = false;
            }
            return -1;
        }
    }
    // The buffer grows by the chunk and a tenth; near the page budget's end by the chunk alone.
    if (downloadType_ == OutputMemory && capacity_ < used_ + n &&
        !GrowBuffer(capacity_ + n + capacity_ / 10) && !GrowBuffer(used_ + n)) {
        RefuseForMemory();
        return -1;
    }
    receivedBytes_ += n;
    switch (downloadType_) {
    case OutputFile:
        WriteFile(data, n);
        break;
    case OutputMemory:
        std::memcpy(buffer_.data() + used_, data, static_cast<size_t>(n));
        used_ += n;
        break;
    case OutputStream:
        emit StreamBytes(n, QByteArray(data, n), id_);
        if (!Still(this, w))
            return -1;
        break;
    default:
        break;
    }
    emit BytesReceived(ReceivedBytes(), id_);
    return Still(this, w) ? n : -1;
}

void DataConnection::WriteFile(const char* data, int n) {
    if (file_ >= 0)
        WriteAll(file_, data, n);
}

void DataConnection::CloseHandling() {
    if (closed_)
        return;
    const Watch w = watch();
    if (socket_ != net::kNoSocket)
        net::Shutdown(socket_, net::ShutdownHow::Send);
    const bool wasDraining = draining_;
    draining_ = true;
    HandleRead(); // bytes still waiting reach the output
    if (!Still(this, w))
        return;
    draining_ = wasDraining;
    if (closed_)
        return;
    // The close of a connection that a redirect replaced never gets here (its socket is gone
    // and its notifications are dropped); a close now with the flag still set is the new
    // connection's, ending before its reply.
    redirect_ = false;
    CloseOutputFile();
    isConnected_ = false;
    closed_ = true;
    DropSocket();
    const bool complete = receivedBytes_ == downloadLength_ || downloadLength_ == -1 ||
                          (maxDownload_ >= 0 && receivedBytes_ >= maxDownload_);
    if (abort_)
        emit DownloadFailed(FailAborted, id_);
    else if (complete)
        emit Disconnected(id_);
    else
        emit DownloadFailed(FailClosedEarly, id_);
}

void DataConnection::Disconnect() {
    if (!isConnected_)
        return;
    const Watch w = watch();
    abort_ = true;
    redirect_ = false;
    if (socket_ != net::kNoSocket)
        net::Shutdown(socket_, net::ShutdownHow::Both);
    CloseHandling();
    if (Still(this, w)) {
        DropSocket();
        isConnected_ = false;
    }
}
