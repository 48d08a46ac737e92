/*
 * Checks how aids to navigation are drawn by recording the drawing calls instead of painting
 * pixels. A test fills the fixture's own registry through Add, runs DrawAtoNs through Draw, and
 * then picks the recorded calls by kind. One symbol makes three polylines, and a shown name adds
 * one text and one box behind it, so the counts tell how many aids were drawn.
 */
#include "core/geodesy.h"
#include "layers/aton_layer.h"

#include <gtest/gtest.h>

#include "core/chart_view_params.h"
#include "layers/overlay_sink.h"
#include "nav/target_registry.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

class AtoNLayerTest : public testdata::OverlayLayerTest {
 protected:
  void TearDown() override { registry_.Clear(); }

  // An aid at world metres, pixel (x / 100, 1000 - y / 100) in the test view.
  void Add(uint32_t mmsi, double xM, double yM, const char* name) {
    // The record is filled in under the registry's mutex, which is released before Draw runs.
    MutexLock lock(registry_.mutex);
    AtoNRecord& a = *registry_.GetOrCreateAtoN(mmsi);
    a.x = xM;
    a.y = yM;
    a.name = name;
  }
  // Drops the calls of the previous draw first, so the counts describe one pass only. The defaults
  // are the 0.2 mm pixel and unscaled text that the expected pixel numbers assume.
  void Draw(double scale, float pixelSizeMm = 0.2f, float textScale = 1.0f, uint8_t palette = 0) {
    sink_.calls.clear();
    AtoNPass pass;
    pass.view = &view_;
    pass.sink = &sink_;
    pass.metrics = LayerMetrics{pixelSizeMm, textScale};
    pass.scaleDenominator = scale;
    pass.palette = palette;
    DrawAtoNs(registry_, pass);
  }

  TargetRegistry registry_;
};

TEST_F(AtoNLayerTest, ScaleLimitsForSymbolsAndNames) {
  Add(1, 50000, 50000, "NO 4 BUOY");
  struct Case {
    double scale;
    // The symbol limit is inclusive: 1:1000000 still draws and one more does not. The name limit
    // is exclusive: no name at 1:50000, a name at 1:49999.
    size_t lines, texts;
  } cases[] = {{1000000, 3, 0}, {1000001, 0, 0}, {50000, 3, 0}, {49999, 3, 1}};
  for (const Case& c : cases) {
    Draw(c.scale);
    EXPECT_EQ(sink_.Of(OverlayCall::kPolyline).size(), c.lines) << c.scale;
    EXPECT_EQ(sink_.Of(OverlayCall::kText).size(), c.texts) << c.scale;
  }
}

TEST_F(AtoNLayerTest, TheDiamondCrossAndNameAtTheDefaultPixelSize) {
  Add(1, 50000, 50000, "NO 4 BUOY");
  Draw(20000);
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_EQ(lines.size(), 3u);
  // The aid lies at pixel (500, 500). The diamond reaches 9 px up and down and 8 px to the sides,
  // and repeats its first point to close the outline.
  EXPECT_EQ(lines[0]->points, (std::vector<IntPoint>{{500, 491}, {492, 500}, {500, 509}, {508, 500}, {500, 491}}));
  EXPECT_FLOAT_EQ(lines[0]->widthPx, 2);
  EXPECT_EQ(lines[0]->index, 0);
  EXPECT_EQ(lines[0]->colour, Color(30, 80, 160, 255));
  EXPECT_EQ(lines[1]->points, (std::vector<IntPoint>{{496, 500}, {504, 500}}));
  EXPECT_FLOAT_EQ(lines[1]->widthPx, 1);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, u"NO 4 BUOY");
  EXPECT_FLOAT_EQ(texts[0]->box.top, 512);
  EXPECT_EQ(texts[0]->hAlign, 1);
  EXPECT_EQ(texts[0]->vAlign, 3);
  EXPECT_FLOAT_EQ(texts[0]->label.points, 10);
  const auto boxes = sink_.Of(OverlayCall::kRect);
  ASSERT_EQ(boxes.size(), 1u);
  // Nine characters of 7 px centred, 12 px tall, grown by 2 px.
  EXPECT_FLOAT_EQ(boxes[0]->box.left, 500 - 31.5f - 2);
  // The text starts at 512, so the box runs from 512 - 2 = 510 to 512 + 12 + 2 = 526.
  EXPECT_FLOAT_EQ(boxes[0]->box.top, 510);
  EXPECT_FLOAT_EQ(boxes[0]->box.bottom, 526);
  EXPECT_EQ(boxes[0]->colour, Color(255, 255, 255, 100));
}

TEST_F(AtoNLayerTest, EdgesAreInsideAndNamelessAidsGetNoLabel) {
  Add(1, 0, 0, "");            // bottom-left corner
  Add(2, 100000, 100000, "");  // top-right corner
  Add(3, 100100, 50000, "X");  // one pixel outside
  Add(4, kUnsetValue, kUnsetValue, "NO POSITION");
  Draw(20000);
  // Only the two corner aids draw, three lines each. The third falls on pixel x = 1001, and losing
  // its symbol also loses its label; the fourth has no position.
  EXPECT_EQ(sink_.Of(OverlayCall::kPolyline).size(), 6u);
  EXPECT_TRUE(sink_.Of(OverlayCall::kText).empty());
  EXPECT_TRUE(sink_.Of(OverlayCall::kRect).empty());
}

TEST_F(AtoNLayerTest, SizesFollowPixelSizeAndTextScale) {
  const AtoNSizes z = AtoNSymbolSizes(0.1f);
  EXPECT_FLOAT_EQ(z.v, 2);
  EXPECT_EQ(z.a, 18);
  EXPECT_EQ(z.b, 15);
  EXPECT_EQ(z.c, 9);
  Add(1, 50000, 50000, "A");
  Draw(20000, 0.1f, 0.1f);
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_EQ(lines.size(), 3u);
  // Pixels half as large need twice as many for the same size on screen: the outline goes from 2
  // to 4 px, the cross from 1 to 2, and the text starts 24 px below the aid instead of 12.
  EXPECT_FLOAT_EQ(lines[0]->widthPx, 4);
  EXPECT_FLOAT_EQ(lines[1]->widthPx, 2);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FLOAT_EQ(texts[0]->box.top, 524);
  EXPECT_FLOAT_EQ(texts[0]->label.points, 1);
  // The 2 px margin doubles as well: 524 - 4 = 520.
  EXPECT_FLOAT_EQ(sink_.Of(OverlayCall::kRect)[0]->box.top, 520);
  // Point size follows the text scale alone: 10 * 0.1 gave 1 above, and 10 * 2 gives 20 here.
  Draw(20000, 0.2f, 2.0f);
  EXPECT_FLOAT_EQ(sink_.Of(OverlayCall::kText)[0]->label.points, 20);
}

TEST(AtoNColoursTest, ByPalette) {
  EXPECT_EQ(AtoNPaletteColours(1).symbol, Color(30, 180, 230, 255));
  EXPECT_EQ(AtoNPaletteColours(1).box, Color(105, 75, 105, 100));
  EXPECT_EQ(AtoNPaletteColours(2).box, Color(117, 105, 117, 100));
  // A palette number as high as 9 still yields a colour.
  EXPECT_EQ(AtoNPaletteColours(9).text, Color(138, 150, 138, 255));
}

}  // namespace
}  // namespace Velmar
