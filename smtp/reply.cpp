/*
 * Gathers the lines of one server reply into a code and a list of texts. Feed checks each line
 * before storing it, and a line without a hyphen after its code completes the reply; Take must
 * then fetch it, as Feed answers Malformed until it has.
 */
#include "smtp/reply.h"

namespace smtp {

namespace {
// A server that sends more lines than this in one reply is not talking SMTP.
constexpr int kMaxLines = 500;
} // namespace

QString Reply::Text() const {
    return QString::number(code) + u' ' + lines.join(QStringLiteral(" / "));
}

ReplyParser::Status ReplyParser::Feed(const QByteArray& line) {
    if (complete_)
        return Status::Malformed;
    if (line.size() < 3)
        return Status::Malformed;
    for (int i = 0; i < 3; ++i)
        if (line.at(i) < '0' || line.at(i) > '9')
            return Status::Malformed;
    const int code = line.left(3).toInt();
    if (code < 200 || code > 599)
        return Status::Malformed;
    if (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-')
        return Status::Malformed;
    if (!reply_.lines.isEmpty() && code != reply_.code)
        return Status::Malformed;
    if (reply_.lines.size() >= kMaxLines)
        return Status::Malformed;
    reply_.code = code;
    // A bare "250" has nothing from index 4 on, so it adds an empty text and still counts as a
    // line.
    reply_.lines << QString::fromUtf8(line.mid(4)).trimmed();
    if (line.size() > 3 && line.at(3) == '-')
        return Status::NeedMore;
    complete_ = true;
    return Status::Complete;
}

Reply ReplyParser::Take() {
    Reply out = reply_;
    reply_ = Reply();
    complete_ = false;
    return out;
}

} // namespace smtp
