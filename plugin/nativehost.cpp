/*
 * Carries JSON requests from the browser to the add-search dialog and the answers back, as frames
 * of a 32-bit length followed by that many bytes. RunHost starts a thread that blocks in ReadFrame
 * and posts the frames to Host, which queues them on the event loop's thread, where the dialog has
 * to run. Host answers through AnswerMessage or AnswerBrokenFrame and leaves the event loop when
 * the input ends, cleanly or inside a frame.
 */
#include "plugin/nativehost.h"

#include "plugin/iebho.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <unistd.h>

namespace plugin {
namespace {

// Reads exactly size bytes unless the input ends first; returns the bytes read.
size_t ReadFully(int fd, char* data, size_t size) {
    // A pipe may deliver fewer bytes than asked for, so the reads are added up. An interrupted
    // call is repeated; end of input or an error gives a short count, which the callers compare
    // with size.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads and drops size bytes; false when the input ends first.
bool Skip(int fd, quint64 size) {
    char buffer[64 * 1024];
    while (size > 0) {
        // For 150000 bytes the chunks are 65536, 65536 and 18928.
        const size_t chunk = static_cast<size_t>(qMin<quint64>(size, sizeof buffer));
        if (ReadFully(fd, buffer, chunk) != chunk)
            return false;
        size -= chunk;
    }
    return true;
}

QJsonObject Error(const QJsonValue& id, const QString& text) {
    return {{QStringLiteral("id"), id}, {QStringLiteral("error"), text}};
}

// Handles the frames in the order they came, one at a time: the dialog is modal, and the
// frames that arrive while it is open wait for it.
class Host : public QObject {
public:
    explicit Host(int out) : out_(out) {}

    void Post(Frame frame) {
        // Called on the reader thread; the queued call runs Enqueue on the thread Host lives in.
        // The queue and both flags are thus touched by one thread and need no lock.
        QMetaObject::invokeMethod(
            this, [this, f = std::move(frame)]() mutable { Enqueue(std::move(f)); },
            Qt::QueuedConnection);
    }

private:
    void Enqueue(Frame frame) {
        pending_.push_back(std::move(frame));
        // The modal dialog runs an event loop inside Handle, so this method can be entered again
        // while a frame is being answered. The inner call only appends; the outer loop takes the
        // frame once the dialog is gone. An End frame waits in the same way.
        if (busy_)
            return;
        busy_ = true;
        while (!pending_.empty() && !ended_) {
            Frame next = std::move(pending_.front());
            pending_.pop_front();
            Handle(next);
        }
        busy_ = false;
    }

    void Handle(const Frame& frame) {
        if (frame.kind == Frame::Kind::End) {
            End(0);
            return;
        }
        if (frame.kind == Frame::Kind::Message) {
            Write(AnswerMessage(frame.body, bho_));
            return;
        }
        bool goesOn = false;
        Write(AnswerBrokenFrame(frame, &goesOn));
        if (!goesOn)
            End(1);
    }

    void Write(const QJsonObject& answer) {
        WriteFrame(out_, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }

    void End(int code) {
        ended_ = true;
        QCoreApplication::exit(code);
    }

    int out_;
    IEBHO bho_;
    std::deque<Frame> pending_;
    bool busy_ = false;
    bool ended_ = false;
};

} // namespace

Frame ReadFrame(int fd) {
    Frame frame;
    // Native messaging sends the length in the machine's own byte order, so the bytes are used
    // unswapped.
    quint32 length = 0;
    const size_t got = ReadFully(fd, reinterpret_cast<char*>(&length), sizeof length);
    // No byte at all is a clean end between frames; one to three bytes are a length cut short.
    if (got == 0) {
        frame.kind = Frame::Kind::End;
        return frame;
    }
    if (got < sizeof length) {
        frame.kind = Frame::Kind::BrokenLength;
        return frame;
    }
    frame.length = length;
    if (length > kMaxMessageBytes) {
        // Dropping the body leaves the input at the next frame's length, so the connection can go
        // on after an oversized message.
        frame.kind = Skip(fd, length) ? Frame::Kind::Oversized : Frame::Kind::BrokenMessage;
        return frame;
    }
    frame.body.resize(static_cast<qsizetype>(length));
    // A length of 0 passes as a message with an empty body, which AnswerMessage then refuses as
    // invalid JSON.
    if (ReadFully(fd, frame.body.data(), length) != length) {
        frame.kind = Frame::Kind::BrokenMessage;
        frame.body.clear();
        return frame;
    }
    frame.kind = Frame::Kind::Message;
    return frame;
}

bool WriteFrame(int fd, const QByteArray& json) {
    // Counts the bytes of the encoded text, not its characters.
    const quint32 length = static_cast<quint32>(json.size());
    QByteArray data(reinterpret_cast<const char*>(&length), sizeof length);
    data += json;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QJsonObject AnswerMessage(const QByteArray& body, IEBHO& bho) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return Error(QJsonValue::Null,
                     QStringLiteral("The message is not valid JSON: ") + error.errorString());
    if (!document.isObject())
        return Error(QJsonValue::Null, QStringLiteral("The message is not a JSON object."));
    const QJsonObject message = document.object();
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonValue url = message.value(QStringLiteral("url"));
    const QJsonValue selection = message.value(QStringLiteral("selection"));
    if (!url.isString())
        return Error(id, QStringLiteral("The message has no address."));
    // A missing selection is accepted: toString() below turns it into an empty text, which leaves
    // the dialog's keyword box as it is.
    if (!selection.isUndefined() && !selection.isString())
        return Error(id, QStringLiteral("The message's selection is not a text."));
    // Returns only after the dialog has been hidden or closed, or at once with NoAddress's message
    // box dismissed, so the answer may come long after the request.
    const IEBHO::Outcome outcome = bho.ScheduleCurrentPage(url.toString(), selection.toString());
    // The id goes back as it came, whatever its type; QJsonObject drops an undefined value, so a
    // request without an id gets an answer without one.
    return {{QStringLiteral("id"), id}, {QStringLiteral("result"), OutcomeText(outcome)}};
}

QJsonObject AnswerBrokenFrame(const Frame& frame, bool* goesOn) {
    *goesOn = false;
    switch (frame.kind) {
    case Frame::Kind::BrokenLength:
        return Error(QJsonValue::Null,
                     QStringLiteral("The connection ended inside a message's length."));
    case Frame::Kind::BrokenMessage:
        return Error(
            QJsonValue::Null,
            QStringLiteral("The connection ended inside a message of %1 bytes.").arg(frame.length));
    case Frame::Kind::Oversized:
        *goesOn = true;
        return Error(QJsonValue::Null,
                     QStringLiteral("A message of %1 bytes is longer than the %2 bytes allowed.")
                         .arg(frame.length)
                         .arg(kMaxMessageBytes));
    // Handle deals with these two kinds before it calls here; they yield an empty object and let
    // the connection go on.
    case Frame::Kind::Message:
    case Frame::Kind::End:
        break;
    }
    *goesOn = true;
    return {};
}

int RunHost(int in, int out) {
    Host host(out);
    std::thread reader([&host, in] {
        for (;;) {
            Frame frame = ReadFrame(in);
            // These must stay the kinds on which Host calls End. If the reader went on after one,
            // join could block in a read; if it stopped on another, the event loop would wait for
            // frames that no longer come.
            const bool last = frame.kind == Frame::Kind::End ||
                              frame.kind == Frame::Kind::BrokenLength ||
                              frame.kind == Frame::Kind::BrokenMessage;
            host.Post(std::move(frame));
            if (last)
                return;
        }
    });
    const int code = QCoreApplication::exec();
    // The thread uses host by reference, so it has to finish before host is destroyed.
    reader.join();
    return code;
}

} // namespace plugin
