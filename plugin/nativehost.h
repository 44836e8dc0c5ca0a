#pragma once
#include <QByteArray>
#include <QJsonObject>

namespace plugin {

class IEBHO;

// The browsers' native messaging: every message is a 32-bit length in native byte order and
// that many bytes of UTF-8 JSON, on standard input from the browser and standard output back.

// The largest message taken from the browser. A selection is rarely more than a few pages.
inline constexpr quint32 kMaxMessageBytes = 4u * 1024 * 1024;

struct Frame {
    enum class Kind {
        Message,       // body holds the message
        End,           // the browser closed the connection between two messages
        BrokenLength,  // the connection ended inside a length
        BrokenMessage, // the connection ended inside a message
        Oversized,     // longer than kMaxMessageBytes; its bytes were read and dropped
    };
    Kind kind = Kind::End;
    QByteArray body;
    quint32 length = 0;
};

// Reads the next frame (blocking). An oversized message is read through, so the frame after it
// is found.
Frame ReadFrame(int fd);
// Writes one message; false when the browser is gone.
bool WriteFrame(int fd, const QByteArray& json);

// The answer to one message from the extension: {"id", "url", "selection"} runs the command
// and answers {"id", "result"}; anything else answers {"id", "error"} and changes nothing.
QJsonObject AnswerMessage(const QByteArray& body, IEBHO& bho);
// The answer to a frame that is not a message, and whether the connection can go on after it.
QJsonObject AnswerBrokenFrame(const Frame& frame, bool* goesOn);

// Serves one browser connection: frames are read from in on a thread of their own and handled
// one after another on the GUI thread, each answer written to out. Returns the process's exit
// code once the connection has ended: 0 after a regular end, 1 after a broken frame.
int RunHost(int in, int out);

} // namespace plugin
