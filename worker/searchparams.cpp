#include "searchparams.h"

#include <algorithm>

namespace worker {

bool Param::IsTrue() const {
    if (state_ != State::Value)
        return false;
    bool ok = false;
    const qint64 n = value_.toLongLong(&ok);
    if (ok)
        return n != 0;
    const QString t = value_.toString().trimmed();
    return t.compare("true", Qt::CaseInsensitive) == 0;
}

bool Param::IsFalse() const {
    if (state_ == State::Empty)
        return true;
    if (state_ == State::Null)
        return false;
    bool ok = false;
    const qint64 n = value_.toLongLong(&ok);
    if (ok)
        return n == 0;
    const QString t = value_.toString().trimmed();
    return t.isEmpty() || t.compare("false", Qt::CaseInsensitive) == 0;
}

QString Param::Text() const {
    return state_ == State::Value ? value_.toString() : QString();
}

qint64 Param::Number() const {
    if (state_ != State::Value)
        return 0;
    bool ok = false;
    const qint64 n = value_.toLongLong(&ok);
    if (ok)
        return n;
    return static_cast<qint64>(value_.toDouble());
}

int SearchParams::TimeoutSeconds() const {
    if (VLsearchtimeout.state() != Param::State::Value)
        return kDefaultTimeoutSeconds;
    const qint64 n = VLsearchtimeout.Number();
    if (n == 0)
        return kDefaultTimeoutSeconds;
    return static_cast<int>(std::clamp<qint64>(n, -1, 86400 * 366));
}

void SearchParams::NormaliseLastPos() {
    if (VLlastpos.IsEmpty() ||
        (VLlastpos.state() == Param::State::Value && VLlastpos.Text().isEmpty()))
        VLlastpos = Param::Of(0);
}

} // namespace worker
