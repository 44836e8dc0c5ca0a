// The raw HTTP fetch of a run, through the worker's own download client.
#include "frmevent.h"
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"
#include "platform/events.h"

#include <algorithm>

namespace worker {

void frmevent::StartRemoteFile() {
    mdlDataConnection::StartWinsock();
    RemoteFile = new DataConnection(this);
    connect(RemoteFile, &DataConnection::Disconnected, this,
            [this](int) { RemoteFileDisconnected(); });
    connect(RemoteFile, &DataConnection::DownloadFailed, this,
            [this](int Why, int) { RemoteFileDownloadFailed(Why); });
    connect(RemoteFile, &DataConnection::ObjectMoved, this,
            [this](const QString& sNewUrl, int) { RemoteFileObjectMoved(sNewUrl); });
    connect(RemoteFile, &DataConnection::StreamBytes, this,
            [this](int lByteCount, const QByteArray& bBytes, int) {
                RemoteFileStreamBytes(lByteCount, bBytes);
            });
}

void frmevent::EndRemoteFile() {
    delete RemoteFile;
    RemoteFile = nullptr;
}

void frmevent::LetGoOfFetch() {
    if (!RemoteFile)
        return;
    disconnect(RemoteFile, nullptr, this, nullptr);
    RemoteFile->Disconnect();
    RemoteFile->ClearBuffer();
}

void frmevent::GetURL(const QString& address, const QString& user, const QString& password) {
    auto step = [this](auto&& f) {
        try {
            if (!RemoteFile)
                throw std::runtime_error("no client");
            f();
        } catch (...) {
            WTL(QStringLiteral("Unhandled error in Get URL function"));
        }
    };
    platform::DoEvents();
    DropPageText();
    // One download into memory, straight to the page's host: no proxy, no cache, no resume
    // and no Authorization line; redirects are followed.
    step([&] { RemoteFile->setDownloadType(DataConnection::OutputMemory); });
    step([&] { RemoteFile->setFilename(QString()); });
    step([&] { RemoteFile->setUseTempFile(false); });
    step([&] { RemoteFile->setProxyType(DataConnection::ProxyNone); });
    step([&] { RemoteFile->setProxyHostname(QString()); });
    step([&] { RemoteFile->setProxyPort(0); });
    step([&] { RemoteFile->setProxyUsername(QString()); });
    step([&] { RemoteFile->setProxyPassword(QString()); });
    step([&] { RemoteFile->setProxyUseRemoteDNS(false); });
    step([&] { RemoteFile->setAutoRedirect(true); });
    step([&] { RemoteFile->setAllowCache(false); });
    step([&] { RemoteFile->setUseResume(false); });
    step([&] { RemoteFile->Disconnect(); });
    step([&] { RemoteFile->setHttpUser(user); });
    step([&] { RemoteFile->setHttpPass(password); });
    step([&] { RemoteFile->setUseHttpAuthorization(false); });
    step([&] { RemoteFile->setResumeFrom(0); });
    step([&] { RemoteFile->setUseResume(false); });
    step([&] { RemoteFile->setPacketSize(10000); });
    // The name lookup and the connect block this thread: they wait no longer than the run waits
    // for its page, so a host that never answers ends the run at its time-out.
    step([&] {
        RemoteFile->setConnectDeadline(
            QDeadlineTimer(std::max<qint64>(0, TimeoutLeftMs(fetchStart_))));
    });
    step([&] { RemoteFile->FetchURLString(address); });
    // One byte past the largest page tells a longer page from one of exactly that size.
    step([&] { RemoteFile->setMaxDownload(int(RawPageLimit()) + 1); });
    platform::DoEvents();
}

void frmevent::RemoteFileDisconnected() {
    auto step = [this](auto&& f) {
        try {
            f();
        } catch (...) {
            WTL(QStringLiteral("Error in disconnect"));
        }
    };
    if (RemoteFile->DownloadType() != DataConnection::OutputMemory)
        return;
    if (RemoteFile->ReceivedBytes() > RawPageLimit()) {
        // The client stopped at its byte limit: the page is dropped, as a failed download's.
        step([&] { RemoteFile->ClearBuffer(); });
        fetchFinished_ = true;
        WTL(PageTooLargeLine(RawPageLimit()));
        return;
    }
    // Each byte becomes at most one character of the text; for a moment both are held.
    if (!RoomForPageText(RemoteFile->GetBufferSize())) {
        step([&] { RemoteFile->ClearBuffer(); });
        fetchFinished_ = true;
        return;
    }
    step([&] { txthtml = RemoteFile->GetBufferAsString(); });
    fetchFinished_ = true;
    step([&] { RemoteFile->ClearBuffer(); });
}

void frmevent::RemoteFileDownloadFailed(int Why) {
    fetchFinished_ = true;
    if (Why == DataConnection::FailMemory) {
        WTL(PageBudgetLine(platform::PageBudget::Limit()));
        return;
    }
    QString line = "A download failed... Error:" + QString::number(Why);
    if (RemoteFile && RemoteFile->RedirectLimitReached())
        line += QStringLiteral(" after %1 redirects").arg(DataConnection::kMaxRedirects);
    WTL(line);
}

void frmevent::RemoteFileObjectMoved(const QString& sNewUrl) {
    WTL("Object moved to " + sNewUrl);
}

void frmevent::RemoteFileStreamBytes(int, const QByteArray& bBytes) {
    txthtml += QString::fromLocal8Bit(bBytes);
}

} // namespace worker
