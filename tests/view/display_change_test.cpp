/*
 * Drives the global display settings through their setters and checks that a real change runs as
 * one paused change: write the setting, clear the rendered tiles, finish, and mark the active
 * charts. The fixture installs that change, and a counter in place of the tile cache shows how
 * often it ran. Settings, display scale and the installed hooks are global, so each test starts
 * from the defaults and the teardown restores them.
 */
#include "view/display_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/engine_state.h"
#include "s52/display_settings.h"
#include "view/chart.h"

namespace Velmar {
namespace {

// Installs the paused change and, when asked, a rendered-tile cache whose
// clears are counted; puts the global settings back afterwards.
class DisplayChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDisplaySettings();
    InstallDisplaySettingsChange();
  }
  // The chart leaves the registry first, so the resets below have no active chart of this test to
  // mark. The cache clear captures this fixture and must be unhooked before the fixture is
  // destroyed.
  void TearDown() override {
    chart.SetActive(false);
    SetRenderedTileCacheClear(nullptr);
    UninstallDisplaySettingsChange();
    InitDisplaySettings();
    // The scale is put back by its own call, here and in the table test, rather than relied on to
    // return with the settings.
    SetDisplayScale(0.2f);
  }
  // Registering a clear is what makes a change treat the tile cache as present; until then it
  // clears and marks nothing.
  void StartEngine() {
    SetRenderedTileCacheClear([this] { ++clears; });
  }
  // An active chart whose flags are down.
  void ActivateQuietChart() {
    // Activation raises dirty itself, so the flags can only be lowered after it.
    chart.SetActive(true);
    chart.dirty.store(false);
    chart.repaint.store(false);
  }

  int clears = 0;
  Chart chart;
};

// Each setter reports how many changes it ran, and the clear count must agree. Setting two shades
// and moving the deep contour from 20 to 30 gives 2 changes and 2 clears, while a contour moved by
// 1e-7 counts as equal and gives 0. The important text setter differs: it runs a change even for
// the value already set.
TEST_F(DisplayChangeTest, SettersChangeOnlyWhenTheirConditionHolds) {
  // The key packs two numbers, 3 in the upper 32 bits and 42 in the lower: 3 * 2^32 + 42 =
  // 12884901930.
  std::map<int64_t, int32_t> otherOverrides{{(int64_t(3) << 32) | 42, 50000}};
  bool cellsClosed = false;
  const struct {
    const char* name;
    std::function<int()> act;
    int changes;
  } cases[] = {
      {"category unchanged", [] { return int(DisplaySettings::SetCategory(2)); }, 0},
      {"category changed", [] { return int(DisplaySettings::SetCategory(3)); }, 1},
      {"important text unchanged", [] { return int(DisplaySettings::SetImportantText(true)); }, 1},
      {"other text", [] { return int(DisplaySettings::SetOtherText(false)); }, 1},
      {"light descriptions", [] { return int(SetShowLightDescriptions(false)); }, 1},
      {"depths unchanged", [] { return SetDepthSettings(false, 10, 5, 10, 20); }, 0},
      {"one contour", [] { return SetDepthSettings(false, 10, 5, 12, 20); }, 1},
      {"contour off by 1e-7", [] { return SetDepthSettings(false, 10, 5, 10 + 1e-7, 20); }, 0},
      {"two shades and deep", [] { return SetDepthSettings(true, 10, 5, 10, 30); }, 2},
      {"symbol style unchanged", [] { return SetSymbolStyle(true, true); }, 0},
      {"symbol style", [] { return SetSymbolStyle(false, false); }, 2},
      {"symbol scale out of range", [] { return int(SetSymbolScale(6)); }, 0},
      {"symbol scale", [] { return int(SetSymbolScale(2)); }, 1},
      {"font scale unchanged", [] { return int(SetFontScale(1.0000001f)); }, 0},
      {"font scale", [] { return int(SetFontScale(0.5f)); }, 1},
      {"palette unchanged", [] { return int(SetChartPalette(0)); }, 0},
      {"palette", [] { return int(SetChartPalette(2)); }, 1},
      {"hidden cells unchanged", [] { return int(SetHiddenCells({})); }, 0},
      {"hidden cells", [] { return int(SetHiddenCells({"CN300001"})); }, 1},
      {"overrides of the record itself",
       [] { return int(SetCellIndexOverrides(GlobalDisplaySettings().cellIndexOverrides)); }, 0},
      {"overrides", [&] { return int(SetCellIndexOverrides(otherOverrides, [&] { cellsClosed = true; })); }, 1},
      {"pixel size 0", [] { return int(SetDisplayScale(0.0f)); }, 0},
      {"pixel size unchanged", [] { return int(SetDisplayScale(0.2f)); }, 0},
      {"pixel size", [] { return int(SetDisplayScale(0.25f)); }, 1},
  };
  StartEngine();
  for (const auto& c : cases) {
    InitDisplaySettings();
    SetDisplayScale(0.2f);
    // Zeroed after the resets, because putting the scale back can itself be a change that clears
    // the cache.
    clears = 0;
    EXPECT_EQ(c.act(), c.changes) << c.name;
    EXPECT_EQ(clears, c.changes) << c.name;
  }
  // The last writes of the table took effect.
  EXPECT_TRUE(cellsClosed);
  // Resets come before a case, not after it, so the value from the last row is still in place.
  EXPECT_FLOAT_EQ(DisplayScale(), 0.25f);
}

TEST_F(DisplayChangeTest, SettersWriteTheirFields) {
  DisplaySettings::SetOtherText(false);
  SetDepthSettings(true, 8, 4, 9, 25);
  SetHiddenCells({"A", "B"});
  const DisplaySettings& s = GlobalDisplaySettings();
  // A group missing from the map makes at() throw, so the test fails instead of reading it as
  // switched off.
  for (int g : {21, 23, 29, 31, 50}) EXPECT_FALSE(s.textGroups.at(g)) << g;
  EXPECT_TRUE(s.textGroups.at(11));
  EXPECT_TRUE(s.textGroups.at(71));
  EXPECT_TRUE(s.twoShades);
  EXPECT_EQ(s.safetyDepth, 8);
  EXPECT_EQ(s.deepContour, 25);
  EXPECT_EQ(s.hiddenCells, (std::set<std::string>{"A", "B"}));
}

TEST_F(DisplayChangeTest, InitialSettingsHoldTheGroupSwitchesAndTheBackground) {
  const DisplaySettings& s = GlobalDisplaySettings();
  const std::map<int, bool> text{{11, true}, {21, true}, {23, true}, {24, true}, {25, true}, {26, true},
                                 {27, true}, {28, true}, {29, true}, {31, true}, {50, true}, {71, true}};
  // Comparing whole maps also catches a group that was added or dropped, not just a flipped
  // switch.
  EXPECT_EQ(s.textGroups, text);
  EXPECT_EQ(s.viewingGroups, (std::map<int, bool>{{31010, false}, {31011, true}, {33021, true}}));
  EXPECT_EQ(s.backgroundColor.byName, 1);
  EXPECT_EQ(s.backgroundColor.token, "NODTA");
  EXPECT_EQ(s.textBoxWidthMm, 50);
  EXPECT_EQ(s.centredItemMinMm, 15);
  EXPECT_EQ(s.displayDate, -1);
}

TEST_F(DisplayChangeTest, AChangeMarksEveryActiveChartOnceTheCacheExists) {
  ActivateQuietChart();
  std::string order;
  ChangeDisplaySettings([&] { order += "s"; }, [&] { order += "f"; });
  EXPECT_EQ(order, "sf");
  EXPECT_FALSE(chart.dirty.load());  // before engine start: no cache, no marks
  EXPECT_FALSE(chart.repaint.load());

  StartEngine();
  // The count read inside each callback fixes the clear between them: still 0 while the setting is
  // written, already 1 when the finish step runs. Any other order would append "late" or "early".
  ChangeDisplaySettings([&] { order += clears == 0 ? "s" : "late"; }, [&] { order += clears == 1 ? "f" : "early"; });
  EXPECT_EQ(order, "sfsf");
  EXPECT_EQ(clears, 1);
  EXPECT_TRUE(chart.dirty.load());
  EXPECT_TRUE(chart.repaint.load());
}

TEST_F(DisplayChangeTest, ChangesThroughTheCoreSeamArePausedChangesToo) {
  StartEngine();
  ActivateQuietChart();
  // Both callbacks are empty, yet the clear and the mark still happen, so they belong to the
  // change itself and not to what the caller passes in.
  RunDisplaySettingsChange({}, {});
  EXPECT_EQ(clears, 1);
  EXPECT_TRUE(chart.dirty.load());
  // A plain paused run clears nothing.
  int ran = 0;
  RunWithRenderPaused([&ran] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clears, 1);
}

}  // namespace
}  // namespace Velmar
