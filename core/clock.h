#pragma once

#include <atomic>
#include <cstdint>

namespace Velmar {

// The time source of the whole program: a monotonic clock for intervals and the
// calendar clock. Code whose behaviour depends on elapsed time reads it through
// GetClock(), so tests can put a ManualClock in its place.
class Clock {
 public:
  virtual ~Clock() = default;
  // Returns nanoseconds of the monotonic clock; only differences mean anything.
  virtual int64_t SteadyNs() const = 0;
  // Returns milliseconds since 1970-01-01 UTC.
  virtual int64_t CalendarMs() const = 0;

  int64_t SteadyMs() const { return SteadyNs() / 1000000; }
  int64_t CalendarSeconds() const { return CalendarMs() / 1000; }
};

// Returns the process clock: the system clock unless a test replaced it.
const Clock& GetClock();

// Replaces the process clock; nullptr restores the system clock.
// REQUIRES: the clock outlives its use; called while no other thread reads time
// through a clock that is about to die.
void SetClock(const Clock* clock);

// A clock that moves only when told to. Safe to advance from one thread while
// others read it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t steadyMs = 1000000, int64_t calendarMs = 1700000000000);
  int64_t SteadyNs() const override;
  int64_t CalendarMs() const override;

  // Moves both clocks forward by the given milliseconds.
  void AdvanceMs(int64_t ms);
  void SetCalendarMs(int64_t ms);

 private:
  std::atomic<int64_t> steadyNs_;
  std::atomic<int64_t> calendarMs_;
};

// Installs a ManualClock for the lifetime of the guard (tests).
class ScopedManualClock {
 public:
  explicit ScopedManualClock(int64_t steadyMs = 1000000, int64_t calendarMs = 1700000000000);
  ~ScopedManualClock();
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
  ManualClock& clock() { return clock_; }
  void AdvanceMs(int64_t ms) { clock_.AdvanceMs(ms); }

 private:
  ManualClock clock_;
};

}  // namespace Velmar
