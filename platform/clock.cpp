#include "clock.h"

#include <QMutex>

namespace platform {
namespace {
QMutex g_mutex;
std::function<QDateTime()> g_clock;
} // namespace

QDateTime Now() {
    QMutexLocker lock(&g_mutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock) {
    QMutexLocker lock(&g_mutex);
    g_clock = std::move(clock);
}

void ResetClock() { SetClock({}); }

} // namespace platform
