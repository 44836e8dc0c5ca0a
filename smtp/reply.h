#pragma once
#include <QByteArray>
#include <QStringList>

namespace smtp {

// One complete server reply: its code and the text of each of its lines.
struct Reply {
    int code = 0;
    QStringList lines;

    bool Positive() const { return code >= 200 && code < 300; }
    // "250 first line / second line", for error texts.
    QString Text() const;
};

// Reads replies line by line: "250-..." continues a reply, "250 ..." or "250" ends it.
class ReplyParser {
public:
    enum class Status { NeedMore, Complete, Malformed };

    // One line without its CR LF.
    Status Feed(const QByteArray& line);
    // The reply that the last Feed completed; the parser is then ready for the next one.
    Reply Take();

private:
    Reply reply_;
    bool complete_ = false;
};

} // namespace smtp
