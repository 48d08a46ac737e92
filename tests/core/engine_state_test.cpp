/*
 * Checks the shared display settings, scale and tile size, and the hooks through which a change to
 * them runs. The fixture installs a changer that counts and traces its calls, so a test sets a
 * value or marks a change and then reads how often the changer ran. These settings and hooks
 * outlive a test, so TearDown puts them back.
 */
#include "core/engine_state.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"

namespace Velmar {
namespace {

// Counts the changes that reach an installed changer.
class EngineStateChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplaySettingsChanger([this](const std::function<void()>& setter, const std::function<void()>& followUp) {
      ++changes;
      NoteDisplaySettingsChange();
      trace += "[";
      if (setter) setter();
      trace += "|";
      if (followUp) followUp();
      trace += "]";
    });
  }
  void TearDown() override {
    // The changer captures this fixture, so it goes before the fixture is destroyed, and first, so
    // the two resets below don't run through it.
    SetDisplaySettingsChanger(nullptr);
    SetDisplayScale(0.2f);
    SetTileSize(256);
  }

  int changes = 0;
  std::string trace;
};

TEST_F(EngineStateChangeTest, SetterAndFollowUpRunInsideTheChanger) {
  RunDisplaySettingsChange([this] { trace += "s"; }, [this] { trace += "f"; });
  RunDisplaySettingsChange({}, {});
  EXPECT_EQ(trace, "[s|f][|]");
  EXPECT_EQ(changes, 2);
}

TEST_F(EngineStateChangeTest, PixelSizeAndTileSizeChangeOnlyWhenTheyDiffer) {
  EXPECT_FALSE(SetDisplayScale(0.0f));
  // A scale 1e-7 away from the current 0.2 counts as equal, and 0 is refused; neither reaches the
  // changer.
  EXPECT_FALSE(SetDisplayScale(0.2f + 1e-7f));
  EXPECT_EQ(changes, 0);
  float followed = 0;
  SetDisplayScaleFollower([&followed](float mm) { followed = mm; });
  EXPECT_TRUE(SetDisplayScale(0.25f));
  SetDisplayScaleFollower(nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_FLOAT_EQ(DisplayScale(), 0.25f);
  EXPECT_FLOAT_EQ(followed, 0.25f);

  EXPECT_FALSE(SetTileSize(256));
  EXPECT_FALSE(SetTileSize(0));
  EXPECT_TRUE(SetTileSize(1024));
  EXPECT_EQ(TileSize(), 1024);
  EXPECT_EQ(changes, 2);
}

TEST_F(EngineStateChangeTest, ABurstOfMarksGivesOneChangeASecondAfterTheLast) {
  ScopedManualClock clock;
  // The marks fall at 0, 400 and 800 ms and each restarts the wait; counted from the first, the
  // second would be over at 1200, where the loop ends.
  for (int i = 0; i < 3; ++i) {
    MarkDisplaySettingsChanged();
    EXPECT_FALSE(RunPendingDisplaySettingsChange());
    clock.AdvanceMs(400);
  }
  // 400 ms after the last mark, then exactly 1000, then past it.
  EXPECT_FALSE(RunPendingDisplaySettingsChange());
  clock.AdvanceMs(600);
  EXPECT_FALSE(RunPendingDisplaySettingsChange());
  clock.AdvanceMs(1);
  EXPECT_TRUE(RunPendingDisplaySettingsChange());
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(DisplaySettingsChangePending());
  clock.AdvanceMs(5000);
  EXPECT_FALSE(RunPendingDisplaySettingsChange());
  EXPECT_EQ(changes, 1);
}

TEST_F(EngineStateChangeTest, AnyChangeClearsAPendingMark) {
  ScopedManualClock clock;
  MarkDisplaySettingsChanged();
  RunDisplaySettingsChange({}, {});
  clock.AdvanceMs(2000);
  EXPECT_FALSE(RunPendingDisplaySettingsChange());
  // The one change counted is the direct call above, not the mark.
  EXPECT_EQ(changes, 1);
}

TEST(EngineStateTest, WithoutAChangerOrPauserWorkRunsAtOnce) {
  int ran = 0;
  RunDisplaySettingsChange([&ran] { ran += 1; }, [&ran] { ran += 10; });
  // Each step adds a different power of ten, so 111 shows that each ran exactly once.
  RunWithRenderPaused([&ran] { ran += 100; });
  RunWithRenderPaused({});
  EXPECT_EQ(ran, 111);
}

}  // namespace
}  // namespace Velmar
