#include "s52/line_run_cutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace Velmar {
namespace {

using Stretch = std::vector<IntPoint>;

std::vector<Stretch> Runs(const LineRunCutter& cutter) {
  std::vector<Stretch> runs;
  for (int32_t i = 0; i < cutter.RunCount(); ++i) {
    const auto r = cutter.Run(i);
    runs.emplace_back(r.begin(), r.end());
  }
  return runs;
}

std::vector<Stretch> Dashed(const std::vector<IntPoint>& line, int32_t dash, int32_t gap,
                            const PainterClipRange& clip = PainterClipRange{}) {
  LineRunCutter cutter;
  cutter.CutDashed(line.data(), int32_t(line.size()), dash, gap, clip);
  return Runs(cutter);
}

TEST(LineRunCutterTest, DashesOfAStraightLineAndRoundACorner) {
  EXPECT_EQ(Dashed({{0, 0}, {40, 0}}, 18, 9), (std::vector<Stretch>{{{0, 0}, {18, 0}}, {{27, 0}, {40, 0}}}));
  // 10 pixels, then 10 at a right angle: one dash of 18 bent round the vertex.
  EXPECT_EQ(Dashed({{0, 0}, {10, 0}, {10, 10}}, 18, 9), (std::vector<Stretch>{{{0, 0}, {10, 0}, {10, 8}}}));
  // The pattern runs on over vertices: the second dash starts in the second segment.
  EXPECT_EQ(Dashed({{0, 0}, {20, 0}, {20, 30}}, 18, 9), (std::vector<Stretch>{{{0, 0}, {18, 0}}, {{20, 7}, {20, 25}}}));
}

TEST(LineRunCutterTest, HiddenLengthCountsInThePhase) {
  // The visible part starts 10 pixels after the first vertex: 10 mod 9 = 1 is
  // inside the first dash of 6, so 5 pixels of dash remain.
  PainterClipRange clip;
  clip.left = 10;
  const std::vector<Stretch> runs = Dashed({{0, 5}, {30, 5}}, 6, 3, clip);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], (Stretch{{10, 5}, {15, 5}}));
  EXPECT_EQ(runs[1], (Stretch{{18, 5}, {24, 5}}));
  // A segment wholly outside still advances the pattern.
  clip.left = -100;
  clip.right = 100;
  const std::vector<Stretch> afterHidden = Dashed({{200, 0}, {110, 0}, {90, 0}, {60, 0}}, 6, 3, clip);
  // 90 hidden pixels = 10 periods, then 10 more pixels to the clip edge at
  // x = 100: phase 1, the dash ends at x = 95.
  ASSERT_FALSE(afterHidden.empty());
  EXPECT_EQ(afterHidden[0], (Stretch{{100, 0}, {95, 0}}));
}

TEST(LineRunCutterTest, ZeroLengthLastSegmentKeepsTheOpenDash) {
  EXPECT_EQ(Dashed({{0, 0}, {10, 0}, {10, 0}}, 18, 9), (std::vector<Stretch>{{{0, 0}, {10, 0}}}));
}

TEST(LineRunCutterTest, DashLengthOfZeroCutsSolid) {
  EXPECT_EQ(Dashed({{0, 0}, {40, 0}}, 0, 9), (std::vector<Stretch>{{{0, 0}, {40, 0}}}));
}

TEST(LineRunCutterTest, SolidRunsFollowTheClipRange) {
  LineRunCutter cutter;
  const std::vector<IntPoint> inside{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  cutter.CutSolid(inside.data(), 4, PainterClipRange{});
  EXPECT_EQ(Runs(cutter), (std::vector<Stretch>{inside}));

  // Leaves the range at x = 100 and comes back: two runs ending and starting
  // on the edge.
  PainterClipRange clip{-100, -100, 100, 100};
  const std::vector<IntPoint> out{{0, 0}, {200, 0}, {200, 50}, {0, 50}};
  cutter.CutSolid(out.data(), 4, clip);
  EXPECT_EQ(Runs(cutter), (std::vector<Stretch>{{{0, 0}, {100, 0}}, {{100, 50}, {0, 50}}}));

  cutter.CutSolid(out.data(), 1, clip);
  EXPECT_EQ(cutter.RunCount(), 0);
}

TEST(LineRunCutterTest, MeasuresTheVisiblePartAlongTheLongerAxis) {
  PainterClipRange clip{0, 0, 100, 100};
  const VisibleSegment v = ClipAndMeasureSegment(IntPoint{-30, 0}, IntPoint{30, 80}, clip);
  EXPECT_EQ(v.result, 2);
  EXPECT_DOUBLE_EQ(v.length, 100.0);
  EXPECT_TRUE(v.startMoved);
  EXPECT_FALSE(v.endMoved);
  // Clipped at x = 0, y = 40: along y that is 40 of 80, i.e. half of 100.
  EXPECT_EQ(v.start.x, 0);
  EXPECT_NEAR(v.startDistance, 50.0, 1e-9);
  EXPECT_NEAR(v.visibleLength, 50.0, 1e-9);
  EXPECT_EQ(ClipAndMeasureSegment(IntPoint{-30, 0}, IntPoint{-10, 80}, clip).result, 0);
}

}  // namespace
}  // namespace Velmar
