/*
 * Handles a download client's lifetime, the memory accounting of its header and buffer, and small
 * text conversions. The constructor needs the thread's notification window before it enters the
 * client in the thread's table. GrowHeader and GrowBuffer ask held_ for bytes before they
 * allocate, while ClearBuffer and GetBuffer change the buffer first and then let Rehold() match
 * the share to it. RefuseForMemory() empties both and ends the download.
 */
#include "http/dataconnection.h"
#include "http/ansi.h"
#include "http/mdldataconnection.h"

#include <algorithm>
#include <limits>

#include <unistd.h>

using namespace http_detail;
namespace net = platform::net;

namespace http_detail {

qint64 LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    constexpr qint64 limit = std::numeric_limits<qint32>::max();
    // isDigit() also accepts digits of other scripts, for which subtracting '0' gives no digit
    // value, hence the test for ASCII.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Clamping at each digit keeps the next multiplication far inside 64 bits, however long
        // the number; "-99999999999" gives -2147483647.
        if (value > limit)
            value = limit;
    }
    return negative ? -value : value;
}

} // namespace http_detail

DataConnection::DataConnection(QObject* parent) : QObject(parent) {
    ClearBuffer();
    if (!mdlDataConnection::MakeNotificationWindow()) {
        // Nobody can have attached to the instance yet; its sockets cannot be selected later,
        // so its downloads fail when they connect.
        emit DownloadFailed(FailNoWindow, id_);
        return;
    }
    mdlDataConnection::RegisterConnection(this);
    registered_ = true;
}

DataConnection::~DataConnection() {
    // Expires the weak pointers of outstanding watches first, so Still() answers false from here
    // on.
    life_.reset();
    if (socket_ != net::kNoSocket) {
        net::CloseSocket(socket_);
        socket_ = net::kNoSocket;
    }
    CloseOutputFile();
    buffer_.clear();
    used_ = capacity_ = 0;
    if (registered_) {
        // The order matters: unregistering lowers the live count, and the window is ended only
        // when that count is zero.
        mdlDataConnection::UnregisterConnection(this);
        mdlDataConnection::EndNotificationWindow();
    }
}

bool DataConnection::Still(const DataConnection* self, const Watch& w) {
    // The lifetime is tested first because self may already be deleted; only then may download_ be
    // read.
    return !w.alive.expired() && self->download_ == w.download;
}

int DataConnection::ReceivedBytes() const {
    qint64 count = receivedBytes_;
    // A negative maximum means no limit, while 0 is a real limit.
    if (maxDownload_ >= 0 && count > maxDownload_)
        count = maxDownload_;
    return static_cast<int>(qMin<qint64>(count, std::numeric_limits<int>::max()));
}

int DataConnection::RealReceivedBytes() const {
    // The maximum is applied before the resume offset is taken off: 900 bytes received, a maximum
    // of 700 and a resume from 500 give 200.
    return useResume_ ? ReceivedBytes() - resumeFrom_ : ReceivedBytes();
}

// With nothing stored it returns 0 and leaves bBytes as it was. Otherwise the buffer is first
// trimmed to the used bytes, so what the caller gets has exactly the returned length.
int DataConnection::GetBuffer(QByteArray& bBytes) {
    if (used_ <= 0)
        return 0;
    buffer_.resize(used_);
    buffer_.squeeze();
    capacity_ = used_;
    Rehold();
    bBytes = buffer_;
    return static_cast<int>(used_);
}

QString DataConnection::GetBufferAsString() const {
    if (used_ <= 0)
        return QString();
    // Read in place: a copy of a large page would be memory that the page budget does not see.
    return FromAnsi(QByteArray::fromRawData(buffer_.constData(), used_));
}

void DataConnection::ClearBuffer() {
    // One zero byte stays even when empty, so emptiness is told by used_, not by the buffer's
    // size.
    buffer_ = QByteArray(1, '\0');
    capacity_ = 1;
    used_ = 0;
    Rehold();
}

void DataConnection::Rehold() {
    // Never more than before: every growth took its bytes first.
    held_.Resize(headerBytes_.capacity() + buffer_.capacity());
}

// The budget is asked for the new total of header and buffer, not for the increase. On refusal
// buffer_ and capacity_ stay as they were.
bool DataConnection::GrowBuffer(qsizetype capacity) {
    if (capacity > buffer_.capacity()) {
        if (!held_.Resize(headerBytes_.capacity() + capacity))
            return false;
        // Exactly this much, so the budget holds what the buffer really takes.
        buffer_.reserve(capacity);
    }
    buffer_.resize(capacity);
    capacity_ = capacity;
    return true;
}

bool DataConnection::GrowHeader(qsizetype n) {
    const qsizetype need = headerBytes_.size() + n;
    if (need <= headerBytes_.capacity())
        return true;
    // Twice as much each time, so a header that comes in small pieces is not copied at each.
    const qsizetype ample = std::max(
        need, std::min<qsizetype>(2 * headerBytes_.capacity(), qsizetype(kMaxHeaderBytes) + n));
    // When the budget refuses the ample size, the bare need may still fit.
    for (const qsizetype capacity : {ample, need}) {
        if (held_.Resize(capacity + buffer_.capacity())) {
            headerBytes_.reserve(capacity);
            return true;
        }
    }
    return false;
}

// The signal comes last: a directly connected handler finds the socket and file closed and
// MemoryBudgetReached() true, and nothing here touches the instance afterwards.
void DataConnection::RefuseForMemory() {
    // What the reply holds goes at once.
    headerBytes_.clear();
    headerMode_ = false;
    // Its Rehold() also gives back the header's share, as headerBytes_ is already empty.
    ClearBuffer();
    CloseOutputFile();
    isConnected_ = false;
    closed_ = true;
    DropSocket();
    memoryBudgetReached_ = true;
    emit DownloadFailed(FailMemory, id_);
}

QString DataConnection::FailureToString(int Why) {
    switch (Why) {
    case 0:
        return QStringLiteral("The connection with the proxy or host has been closed, before "
                              "downloading the entire file.");
    case 1:
        return QStringLiteral("The download has been aborted by the user.");
    case 2:
        return QStringLiteral("Unable to create a necessary window.");
    case 3:
        return QStringLiteral("Unable to send data to the host or proxy");
    case 4:
        return QStringLiteral("The server didn't reply with a 200 or 206 reply code.");
    case 5:
        return QStringLiteral("Unable to connect to the host.");
    case 6:
        return QStringLiteral("Unable to create the file, specified in the Filename property.");
    case 7:
        return QStringLiteral("Unable to connect to the proxy or unable to send data to it.");
    case 8:
        return QStringLiteral(
            "The connection request has failed or the proxy server has rejected it.");
    case 9:
        return QStringLiteral("The selected authentication method was not accepted by the proxy.");
    case 10:
        return QStringLiteral("The user/password combination was not accepted by the proxy.");
    default:
        return QStringLiteral("Unknown Error!");
    }
}

// Places outside 0 to 7 give 0, and bits pushed past the eighth are cut: 0xFF shifted by 4 gives
// 0xF0.
quint8 DataConnection::ShiftLeft(quint8 bShift, qint16 lPlaces) {
    if (lPlaces < 0 || lPlaces >= 8)
        return 0;
    return static_cast<quint8>((static_cast<unsigned>(bShift) << lPlaces) & 0xFF);
}

quint8 DataConnection::ShiftRight(quint8 bShift, qint16 lPlaces) {
    if (lPlaces < 0 || lPlaces >= 8)
        return 0;
    return static_cast<quint8>(bShift >> lPlaces);
}

// Splits 24 bits into four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, which is
// "TWFu". Bytes past the end count as 0; the padding is left to ToBase64().
QString DataConnection::TripletToQuartet(const QByteArray& bIn, int lStart) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto at = [&](int i) -> quint8 {
        return i >= 0 && i < bIn.size() ? static_cast<quint8>(bIn[i]) : 0;
    };
    const quint8 b0 = at(lStart), b1 = at(lStart + 1), b2 = at(lStart + 2);
    QString out(4, QChar());
    out[0] = QLatin1Char(alphabet[ShiftRight(b0, 2)]);
    out[1] = QLatin1Char(alphabet[ShiftLeft(b0 & 3, 4) | ShiftRight(b1, 4)]);
    out[2] = QLatin1Char(alphabet[ShiftLeft(b1 & 15, 2) | ShiftRight(b2, 6)]);
    out[3] = QLatin1Char(alphabet[b2 & 63]);
    return out;
}

QString DataConnection::ToBase64(const QString& sNormString) {
    const QByteArray bytes = ToAnsi(sNormString);
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (int i = 0; i < bytes.size(); i += 3) {
        QString quartet = TripletToQuartet(bytes, i);
        const int rest = static_cast<int>(bytes.size()) - i;
        // Characters made only of missing bytes become padding: "M" gives "TQ==" and "Ma" gives
        // "TWE=".
        if (rest == 1)
            quartet.replace(2, 2, QStringLiteral("=="));
        else if (rest == 2)
            quartet[3] = QLatin1Char('=');
        out += quartet;
    }
    return out;
}

QString DataConnection::UserAgent() {
    return QStringLiteral("Vantorel/1.0");
}

void DataConnection::CloseOutputFile() {
    if (file_ >= 0) {
        ::close(file_);
        // Marks the file as closed, so a second call, such as the destructor's after
        // RefuseForMemory(), does nothing.
        file_ = -1;
    }
}

void DataConnection::DropSocket() {
    if (socket_ != net::kNoSocket) {
        net::CloseSocket(socket_);
        // From here the table no longer matches a late notification for the closed handle to this
        // client.
        socket_ = net::kNoSocket;
    }
}
