/*
 * Estimates how fast a drag moves, separately for x and y. Each update stores the step under its
 * time, and the release divides the sum of the steps kept by the time since the oldest of them.
 */
#include "ui/drag_velocity.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "core/time_util.h"

namespace Velmar {
namespace {

constexpr int64_t kWindowMs = 500;
constexpr float kZeroDelta = 1e-6f;

struct Axis {
  std::map<int64_t, float>& history;
  float& total;
  float& velocity;
};

void Store(Axis axis, int64_t nowMs, float delta) {
  // Zero steps are not stored, so the oldest entry has a definite sign for the reversal test.
  if (delta == 0) return;
  axis.history[nowMs] = delta;
  axis.total += delta;
}

void UpdateAxis(Axis axis, float delta, unsigned phase, int64_t nowMs) {
  if (std::fabs(delta) <= kZeroDelta) delta = 0;
  if (phase == 0) {
    Store(axis, nowMs, delta);
    return;
  }
  auto& history = axis.history;
  if (delta != 0 && !history.empty() && (delta > 0) != (history.begin()->second > 0)) history.clear();
  while (!history.empty() && nowMs - history.begin()->first >= kWindowMs) history.erase(history.begin());
  Store(axis, nowMs, delta);
  if (phase != 2) return;
  axis.velocity = 0;
  // Without elapsed time the velocity stays 0, which also avoids dividing by zero.
  if (history.empty() || nowMs <= history.begin()->first) return;
  float sum = 0;
  for (const auto& [timeMs, d] : history) sum += d;
  // Steps of 4 at 100 ms and 6 at 110 ms, released at 120 ms without moving, give 10 / 20 = 0.5.
  axis.velocity = sum / float(nowMs - history.begin()->first);
}

}  // namespace

void uiDragVelocity::Update(uiDragData& data, unsigned phase) {
  const int64_t nowMs = NowMilliseconds();
  if (phase == 0) data.ClearVelocity();
  UpdateAxis(Axis{data.xHistory, data.xTotal, data.xVelocity}, data.current.x - data.previous.x, phase, nowMs);
  UpdateAxis(Axis{data.yHistory, data.yTotal, data.yVelocity}, data.current.y - data.previous.y, phase, nowMs);
}

}  // namespace Velmar
