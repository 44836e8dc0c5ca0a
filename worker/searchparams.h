#pragma once
#include <QString>
#include <QVariant>

namespace worker {

// A column value as a run holds it: Empty until a row is read, then NULL or a value. Empty
// compares equal to 0, False and the empty text; NULL equals nothing.
class Param {
public:
    enum class State { Empty, Null, Value };

    Param() = default;
    static Param Null() { return Param(State::Null, {}); }
    static Param Of(const QVariant& v) {
        return v.isValid() && !v.isNull() ? Param(State::Value, v) : Null();
    }

    State state() const { return state_; }
    const QVariant& value() const { return value_; }
    bool IsNull() const { return state_ == State::Null; }
    bool IsEmpty() const { return state_ == State::Empty; }
    // Yes/No columns: any non-zero value is true.
    bool IsTrue() const;
    bool IsFalse() const;
    // The value as text; empty for Empty and NULL.
    QString Text() const;
    qint64 Number() const;

private:
    Param(State s, QVariant v) : state_(s), value_(std::move(v)) {}
    State state_ = State::Empty;
    QVariant value_;
};

// The 19 run parameters of a search, read from its row (in the order they are read).
struct SearchParams {
    Param VLchkemail;
    Param VLchkrun;
    Param VLdeactivate;
    Param VLdelete;
    Param VLruntext;
    Param VLchkunique;
    Param VLlastpos;
    Param VLlastline;
    Param VLfindtoggle;
    Param VLDN;
    Param VLsearchtimeout;
    bool VLasie = false;
    Param VLUID;
    Param VLPWD;
    Param VLwhitespace;
    Param VLURL;
    Param VLfind;
    Param VLignorecase;
    Param VLemail;

    // Time-out in seconds: NULL, empty or 0 count as 30.
    int TimeoutSeconds() const;
    // An empty remembered position counts as 0; a NULL one stays NULL.
    void NormaliseLastPos();
};

inline constexpr int kDefaultTimeoutSeconds = 30;
// The longest time-out a run waits: a year.
inline constexpr int kMaxTimeoutSeconds = 86400 * 366;

} // namespace worker
