#include "searchparams.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    // A decimal (an older wizard stored them, text or number) is rounded to a whole number; one
    // beyond the whole numbers stands at their end, and one that is no number counts as 0.
    double d = 0;
    if (value_.typeId() == QMetaType::Double || value_.typeId() == QMetaType::Float) {
        d = value_.toDouble();
    } else {
        bool ok = false;
        const qint64 n = value_.toLongLong(&ok);
        if (ok)
            return n;
        d = value_.toString().trimmed().toDouble();
    }
    constexpr double kEnd = 9.2e18; // within the range of qint64
    if (std::isnan(d))
        return 0;
    if (d >= kEnd)
        return std::numeric_limits<qint64>::max();
    if (d <= -kEnd)
        return std::numeric_limits<qint64>::min();
    return std::llround(d);
}

int SearchParams::TimeoutSeconds() const {
    if (VLsearchtimeout.state() != Param::State::Value)
        return kDefaultTimeoutSeconds;
    const qint64 n = VLsearchtimeout.Number();
    if (n == 0)
        return kDefaultTimeoutSeconds;
    return static_cast<int>(std::clamp<qint64>(n, -1, kMaxTimeoutSeconds));
}

void SearchParams::NormaliseLastPos() {
    if (VLlastpos.IsEmpty() ||
        (VLlastpos.state() == Param::State::Value && VLlastpos.Text().isEmpty()))
        VLlastpos = Param::Of(0);
}

} // namespace worker
