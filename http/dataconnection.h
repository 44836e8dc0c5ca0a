#pragma once
#include "platform/net/socket.h"
#include "platform/pagebudget.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <memory>

// An HTTP/1.0 GET client on sockets. One instance downloads one address at a time into a file,
// into its memory buffer or as a stream of events, directly or through an HTTP, SOCKS4/4A or
// SOCKS5 proxy. Name lookup and connect block the calling thread, at most until
// ConnectDeadline; the transfer runs from the socket notifications of the thread's
// notification window, so the thread must run its event loop. An instance lives on the thread
// that made it: call it there; its events (signals) are raised there. It reports its end only
// through Disconnected or DownloadFailed and never throws to its caller. The thread must have
// called mdlDataConnection::StartWinsock first.
//
// The reply's header and the memory buffer take their bytes from the process's budget of the
// pages held at once (platform::PageBudget) before they grow; a reply that finds no room ends
// the download with code 12 and lets go of what it held.
class DataConnection : public QObject {
    Q_OBJECT

public:
    enum Output { OutputFile = 0, OutputMemory = 1, OutputStream = 2 };
    enum Proxy { ProxyNone = 0, ProxyHttp = 1, ProxySocks4 = 2, ProxySocks5 = 3 };
    enum Socks5Method { Socks5NoAuthentication = 0, Socks5UserPassword = 2 };
    enum Failure {
        FailClosedEarly = 0,
        FailAborted = 1,
        FailNoWindow = 2,
        FailSend = 3,
        FailReplyCode = 4,
        FailConnectHost = 5,
        FailCreateFile = 6,
        FailConnectProxy = 7,
        FailProxyRequest = 8,
        FailProxyMethod = 9,
        FailProxyLogin = 10,
        FailAddress = 11,
        FailMemory = 12,
    };

    // A reply header that has not ended by this many bytes ends the download (code 4).
    static constexpr int kMaxHeaderBytes = 1024 * 1024;
    // The most redirects one fetch follows, as browsers and curl do; the next redirect reply
    // is refused with code 4, so a page that redirects to itself ends.
    static constexpr int kMaxRedirects = 20;

    explicit DataConnection(QObject* parent = nullptr);
    ~DataConnection() override;

    // Methods.
    void FetchURL();
    void FetchURLString(const QString& sURL);
    int GetBuffer(QByteArray& bBytes);
    QString GetBufferAsString() const;
    int GetBufferSize() const { return static_cast<int>(used_); }
    void ClearBuffer();
    void Disconnect();

    // Properties.
    int DownloadType() const { return downloadType_; }
    void setDownloadType(int NewType) { downloadType_ = NewType; }
    QString Filename() const { return filename_; }
    void setFilename(const QString& NewFile) { filename_ = NewFile; }
    bool UseTempFile() const { return useTempFile_; }
    void setUseTempFile(bool NewTemp) { useTempFile_ = NewTemp; }
    int ProxyType() const { return proxyType_; }
    void setProxyType(int NewType) { proxyType_ = NewType; }
    QString ProxyHostname() const { return proxyHostname_; }
    void setProxyHostname(const QString& NewHost) { proxyHostname_ = NewHost; }
    int ProxyPort() const { return proxyPort_; }
    void setProxyPort(int NewPort) { proxyPort_ = NewPort; }
    QString hostname() const { return hostname_; }
    void sethostname(const QString& NewHost) { hostname_ = NewHost; }
    int Port() const { return port_; }
    void setPort(int NewPort) { port_ = NewPort; }
    QString URL() const { return url_; }
    void setURL(const QString& NewURL) { url_ = NewURL; }
    QString HttpUser() const { return httpUser_; }
    void setHttpUser(const QString& NewUser) { httpUser_ = NewUser; }
    QString HttpPass() const { return httpPass_; }
    void setHttpPass(const QString& NewPass) { httpPass_ = NewPass; }
    // Not sent after a redirect to another host or port, for the rest of that fetch.
    bool UseHttpAuthorization() const { return useHttpAuthorization_; }
    void setUseHttpAuthorization(bool NewAuth) { useHttpAuthorization_ = NewAuth; }
    int PacketSize() const { return packetSize_; }
    void setPacketSize(int NewSize) {
        if (NewSize > 0)
            packetSize_ = NewSize;
    }
    int ConnectionType() const { return connectionType_; }
    void setConnectionType(int NewType) { connectionType_ = NewType; }
    int ID() const { return id_; }
    void setID(int NewID) { id_ = NewID; }
    bool AllowCache() const { return allowCache_; }
    void setAllowCache(bool NewAllow) { allowCache_ = NewAllow; }
    QString ProxyUsername() const { return proxyUsername_; }
    void setProxyUsername(const QString& NewUser) { proxyUsername_ = NewUser; }
    QString ProxyPassword() const { return proxyPassword_; }
    void setProxyPassword(const QString& NewPass) { proxyPassword_ = NewPass; }
    bool ProxyUseRemoteDNS() const { return proxyUseRemoteDNS_; }
    void setProxyUseRemoteDNS(bool NewDNS) { proxyUseRemoteDNS_ = NewDNS; }
    int ProxyAuthentication() const { return proxyAuthentication_; }
    void setProxyAuthentication(int NewAuthentication) { proxyAuthentication_ = NewAuthentication; }
    bool IsConnected() const { return isConnected_; }
    int ReceivedBytes() const;
    int RealReceivedBytes() const;
    int MaxDownload() const { return maxDownload_; }
    void setMaxDownload(int NewMax) { maxDownload_ = NewMax; }
    int DownloadLength() const { return downloadLength_; }
    int HTTPReply() const { return httpReply_; }
    bool UseResume() const { return useResume_; }
    void setUseResume(bool NewResume) { useResume_ = NewResume; }
    int ResumeFrom() const { return resumeFrom_; }
    void setResumeFrom(int NewResume) { resumeFrom_ = NewResume < 0 ? 0 : NewResume; }
    // The download ended because a redirect past kMaxRedirects was refused.
    bool RedirectLimitReached() const { return redirectLimitReached_; }
    // The download ended (code 12) because its reply found no room in the budget of the pages
    // held at once in this process (platform::PageBudget).
    bool MemoryBudgetReached() const { return memoryBudgetReached_; }
    bool AutoRedirect() const { return autoRedirect_; }
    void setAutoRedirect(bool NewRedirect) { autoRedirect_ = NewRedirect; }
    int SocketHandle() const { return socket_; }
    // The moment at which the name lookup and the connect of this instance's downloads give up
    // (code 5, or 7 through a proxy), redirects' included; without one they wait as long as
    // the system does.
    QDeadlineTimer ConnectDeadline() const { return connectDeadline_; }
    void setConnectDeadline(QDeadlineTimer NewDeadline) { connectDeadline_ = NewDeadline; }

    // One socket notification; called by the thread's notification window.
    void ProcessMessage(int Message);

    static QString FailureToString(int Why);
    static QString TripletToQuartet(const QByteArray& bIn, int lStart);
    static QString ToBase64(const QString& sNormString);
    static quint8 ShiftLeft(quint8 bShift, qint16 lPlaces);
    static quint8 ShiftRight(quint8 bShift, qint16 lPlaces);

    // Capacity of the memory buffer (for tests of its growth).
    qsizetype BufferCapacity() const { return capacity_; }
    // The product text of the User-Agent line.
    static QString UserAgent();

signals:
    void Connected(int ID);
    void Disconnected(int ID);
    void DownloadFailed(int Why, int ID);
    void BytesReceived(int lByteCount, int ID);
    void StreamBytes(int lByteCount, const QByteArray& bBytes, int ID);
    void QuerySent(int ID);
    void ObjectMoved(const QString& sNewUrl, int ID);

private:
    // Whether an instance is still the one that raised an event and still on the same download.
    struct Watch {
        std::weak_ptr<int> alive;
        quint64 download;
    };
    Watch watch() const { return {life_, download_}; }
    static bool Still(const DataConnection* self, const Watch& w);

    // Request and reply.
    platform::net::Socket ConnectSocket(const QString& host, int port);
    // An IPv4 address in network byte order, or -1.
    qint64 ResolveHost(const QString& host) const;
    bool OpenOutputFile();
    void CloseOutputFile();
    void DropSocket();
    QString BuildRequest() const;
    int SendData(const QByteArray& bytes);
    void SendHttpRequest();
    void HandleRead();
    void HandleWrite();
    void ReadLoop();
    bool ParseReplyHeader(const QString& header);
    bool FollowRedirect();
    int ProcessData(const char* data, int n);
    void ReserveBody(qint64 length);
    // Makes the buffer capacity bytes long, taking what more it needs from the page budget.
    bool GrowBuffer(qsizetype capacity);
    // Makes room for the header's next n bytes, within the page budget.
    bool GrowHeader(qsizetype n);
    // The budget's share: what the header and the buffer hold now.
    void Rehold();
    // Ends the download for want of room in the page budget.
    void RefuseForMemory();
    void CloseHandling();
    void WriteFile(const char* data, int n);
    static QString MakeTempFilename();
    static QChar RandomNameChar();

    // Proxy handshakes.
    void ProxyWriteStep();
    void ProxyReadStep();
    // A SOCKS handshake is under way on the connection.
    bool InProxyHandshake() const;
    // The proxy's last reply is whole: the HTTP request follows on the same connection.
    void EndProxyHandshake();
    bool SendHandshake(const QByteArray& request);
    void Refuse(int code);
    int ProxyReplyLength() const;
    QByteArray TargetAddressBytes() const;

    // Properties.
    int downloadType_ = 0;
    QString filename_;
    bool useTempFile_ = true;
    int proxyType_ = 0;
    QString proxyHostname_ = QStringLiteral("localhost");
    int proxyPort_ = 80;
    QString hostname_;
    int port_ = 80;
    QString url_;
    QString httpUser_;
    QString httpPass_;
    bool useHttpAuthorization_ = false;
    int packetSize_ = 1024;
    int connectionType_ = 0;
    int id_ = 0;
    bool allowCache_ = false;
    QString proxyUsername_;
    QString proxyPassword_;
    bool proxyUseRemoteDNS_ = false;
    int proxyAuthentication_ = 0;
    bool isConnected_ = false;
    qint64 receivedBytes_ = 0;
    int maxDownload_ = -1;
    int downloadLength_ = -1;
    int httpReply_ = 0;
    bool useResume_ = false;
    int resumeFrom_ = 0;
    bool autoRedirect_ = true;
    QDeadlineTimer connectDeadline_{QDeadlineTimer::Forever};

    // Inner state.
    platform::net::Socket socket_ = platform::net::kNoSocket;
    int file_ = -1;
    QByteArray buffer_;
    qsizetype used_ = 0;
    qsizetype capacity_ = 0;
    // The page budget's share of headerBytes_ and buffer_.
    platform::PageBudget::Hold held_;
    bool headerMode_ = false;
    QByteArray headerBytes_;
    QString location_;
    bool redirect_ = false;
    int redirects_ = 0; // redirects followed in this fetch
    bool redirectLimitReached_ = false;
    bool memoryBudgetReached_ = false;
    bool authorizationDropped_ = false; // a redirect of this fetch went to another host or port
    bool closed_ = false;
    bool abort_ = false;
    bool handshakeDone_ = false;
    quint8 socks5Stage_ = 0;
    QByteArray proxyReply_; // the handshake reply collected so far
    QByteArray unsent_;     // the part of the request the socket has not taken yet
    bool requestSent_ = false;
    bool draining_ = false; // the close handling reads what still waits
    QByteArray received_;   // receive buffer of PacketSize bytes
    bool registered_ = false;
    quint64 download_ = 0; // counts downloads, so a handler that starts another is noticed
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
