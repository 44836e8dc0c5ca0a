/*
 * Counts the bytes held across the process in atomics, without a lock. A Hold moves the total by
 * the difference between its old and new share. Growth is checked and added in one
 * compare-exchange, so two threads cannot both take the last room.
 */
#include "platform/pagebudget.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<qint64> g_limit{PageBudget::kDefaultLimit};
std::atomic<qint64> g_held{0};
std::atomic<qint64> g_peak{0};

void RaisePeak(qint64 held) {
    qint64 peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has recorded a higher
    // one.
    while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}
} // namespace

qint64 PageBudget::Limit() {
    return g_limit.load(std::memory_order_relaxed);
}

void PageBudget::SetLimit(qint64 bytes) {
    g_limit.store(bytes > 0 ? bytes : kDefaultLimit, std::memory_order_relaxed);
}

qint64 PageBudget::Held() {
    return g_held.load(std::memory_order_relaxed);
}

qint64 PageBudget::Peak() {
    return g_peak.load(std::memory_order_relaxed);
}

void PageBudget::ResetPeak() {
    g_peak.store(Held(), std::memory_order_relaxed);
}

bool PageBudget::Hold::Resize(qint64 bytes) {
    bytes = qMax<qint64>(bytes, 0);
    const qint64 more = bytes - bytes_;
    // Shrinking skips the ceiling, so it works even when SetLimit went below what is held.
    if (more <= 0) {
        g_held.fetch_sub(-more, std::memory_order_relaxed);
        bytes_ = bytes;
        return true;
    }
    const qint64 limit = Limit();
    // The whole share counts, not the increase: at 512 MiB, shares up to 4 MiB may fill
    // everything, larger ones stop at 448 MiB.
    const qint64 ceiling = bytes <= limit / 128 ? limit : limit - limit / 8;
    qint64 held = g_held.load(std::memory_order_relaxed);
    do {
        if (held + more > ceiling)
            return false;
    } while (!g_held.compare_exchange_weak(held, held + more, std::memory_order_relaxed));
    bytes_ = bytes;
    RaisePeak(held + more);
    return true;
}

} // namespace platform
