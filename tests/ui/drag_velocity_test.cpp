#include "ui/drag_velocity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"

namespace Velmar {
namespace {

// One drag callback: the time since the previous one and the x and y deltas.
struct Move {
  int64_t afterMs;
  float dx;
  float dy;
};

struct VelocityCase {
  std::string name;
  std::vector<Move> moves;  // the first begins the drag, the last ends it
  float xVelocity;
  float yVelocity;
  float xTotal;
};

TEST(UiDragVelocityTest, EndsWithTheRecentMovementOverItsSpan) {
  const std::vector<VelocityCase> cases = {
      {"released while moving: the moves of the last 500 ms over their span",
       {{0, 20, 0},
        {100, 10, 4},
        {100, 10, 4},
        {100, 10, 4},
        {100, 10, 4},
        {100, 10, 4},
        {100, 10, 4},
        {100, 10, 4},
        {10, 0, 0}},
       // Moves at 300..700 ms remain; the end is at 710.
       50.0f / 410.0f,
       20.0f / 410.0f,
       90},
      {"after a reversal only the movement since it counts",
       {{0, 10, 0}, {100, 10, 0}, {100, 10, 0}, {100, -5, 0}, {100, -5, 0}, {100, 0, 0}},
       -10.0f / 200.0f,
       0,
       20},
      {"a finger that rested 500 ms ends at 0", {{0, 10, 10}, {100, 10, 10}, {100, 10, 10}, {500, 0, 0}}, 0, 0, 30},
      {"an end in the millisecond of the last move gives 0", {{0, 10, 0}, {0, 0, 0}}, 0, 0, 10},
      {"a delta of at most 1e-6 counts as none", {{0, 0.5f, 0}, {100, -5e-7f, 0}, {100, 0, 0}}, 0.5f / 200.0f, 0, 0.5f},
  };
  for (const VelocityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedManualClock clock;
    uiDragData data;
    data.xVelocity = 99;  // stale values from an earlier drag
    data.xHistory[1] = -4;
    for (size_t i = 0; i < c.moves.size(); ++i) {
      clock.AdvanceMs(c.moves[i].afterMs);
      data.previous = data.current;
      data.current.x += c.moves[i].dx;
      data.current.y += c.moves[i].dy;
      const unsigned phase = i == 0 ? 0 : i + 1 == c.moves.size() ? 2 : 1;
      uiDragVelocity::Update(data, phase);
    }
    EXPECT_FLOAT_EQ(data.xVelocity, c.xVelocity);
    EXPECT_FLOAT_EQ(data.yVelocity, c.yVelocity);
    EXPECT_FLOAT_EQ(data.xTotal, c.xTotal);
  }
}

}  // namespace
}  // namespace Velmar
