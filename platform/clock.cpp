/*
 * Tells the time from a replaceable function, or from the system's local clock when that function
 * is empty.
 */
#include "clock.h"

#include "platform/injectable.h"

namespace platform {
namespace {
Injectable<std::function<QDateTime()>> g_clock;
} // namespace

QDateTime Now() {
    const auto clock = g_clock.Get();
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock) { g_clock.Set(std::move(clock)); }

void ResetClock() { SetClock({}); }

} // namespace platform
