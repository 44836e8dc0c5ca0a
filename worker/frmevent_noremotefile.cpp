// A build without the HTTP client: every raw fetch fails at once as a host that cannot be
// reached, so a raw search ends as an unreachable page.
#include "frmevent.h"
#include "platform/events.h"

namespace worker {

void frmevent::StartRemoteFile() {}
void frmevent::EndRemoteFile() {}

void frmevent::GetURL(const QString&, const QString&, const QString&) {
    platform::DoEvents();
    txthtml.clear();
    RemoteFileDownloadFailed(5);
}

void frmevent::RemoteFileDisconnected() {}

void frmevent::RemoteFileDownloadFailed(int Why) {
    fetchFinished_ = true;
    WTL("A download failed... Error:" + QString::number(Why));
}

void frmevent::RemoteFileObjectMoved(const QString& sNewUrl) {
    WTL("Object moved to " + sNewUrl);
}

void frmevent::RemoteFileStreamBytes(int, const QByteArray& bBytes) {
    txthtml += QString::fromLocal8Bit(bBytes);
}

} // namespace worker
