#pragma once
#include <QDateTime>
#include <functional>

namespace platform {

// The local clock. Tests inject their own so that due tests and day starts need no sleeping.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);
void ResetClock();

} // namespace platform
