/*
 * Supplies process time through one atomic pointer, which starts at the system clock and can be
 * redirected to a manual one. GetClock loads it on each call, so a swap reaches later calls, while
 * a reference already held keeps using the old clock.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace Velmar {

namespace {

class SystemClockImpl final : public Clock {
 public:
  int64_t SteadyNs() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t CalendarMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

const SystemClockImpl g_systemClock;
std::atomic<const Clock*> g_clock{&g_systemClock};

}  // namespace

const Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }

// Release pairs with the acquire in GetClock, so a reader that sees the new pointer also sees the
// constructed clock.
void SetClock(const Clock* clock) { g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release); }

ManualClock::ManualClock(int64_t steadyMs, int64_t calendarMs)
    : steadyNs_(steadyMs * 1000000), calendarMs_(calendarMs) {}

int64_t ManualClock::SteadyNs() const { return steadyNs_.load(); }

int64_t ManualClock::CalendarMs() const { return calendarMs_.load(); }

void ManualClock::AdvanceMs(int64_t ms) {
  steadyNs_.fetch_add(ms * 1000000);
  calendarMs_.fetch_add(ms);
}

void ManualClock::SetCalendarMs(int64_t ms) { calendarMs_.store(ms); }

ScopedManualClock::ScopedManualClock(int64_t steadyMs, int64_t calendarMs) : clock_(steadyMs, calendarMs) {
  SetClock(&clock_);
}

// Runs before clock_ is destroyed; it restores the system clock, not a previously installed one.
ScopedManualClock::~ScopedManualClock() { SetClock(nullptr); }

}  // namespace Velmar
