/*
 * Checks which chart corrections are drawn and with what style, by recording the drawing calls.
 * SetUp loads one small style table each for points, lines and areas and points the pass at them;
 * a test then stores corrections through Add, adjusts them or the pass, and calls Draw. What
 * reaches the sink depends on the correction's kind, style name, scale limit, label and place in
 * the view.
 */
#include "layers/correction_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nav/correction_store.h"
#include "core/planar.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

// Turns a pixel of the test view into stored centimetres: a pixel is 100 m, or 10000 cm, and y is
// flipped because pixels count down from the top of a 1000 px view. Cm(100, 100) gives {1000000,
// 9000000}.
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }

class CorrectionLayerTest : public testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    // Runs first because the pass below is built from the base fixture's view, colours and sink.
    OverlayLayerTest::SetUp();
    LoadStyles(points_, R"j([{"name":"wreck","inst":"SY(BOYLAT13)"},{"name":"plain","inst":""}])j");
    LoadStyles(lines_, R"j([{"name":"cable","inst":"LS(SOLD,2,CHMGD)"}])j");
    LoadStyles(areas_, R"j([{"name":"zone","inst":"AC(CHYLW,100)"}])j");
    pass_.view = &view_;
    pass_.paint = StylePaint{day_, 1.0f, 0.2f, &sink_};
    pass_.points = &points_;
    pass_.lines = &lines_;
    pass_.areas = &areas_;
    pass_.scaleDenominator = 10000;
    pass_.labelText = Day("CHBLK");
    pass_.labelHalo = Day("CHWHT");
  }

  // Kind 1 is a point, 2 a line and 3 an area. The bounds are worked out once from the points
  // given here, so a test that changed the points later would have to renew them.
  Correction& Add(uint8_t kind, const char* style, std::vector<IntPoint> points) {
    auto c = std::make_unique<Correction>();
    c->kind = kind;
    c->name = style;
    c->points = std::move(points);
    c->bounds = PointsBounds(c->points);
    // Taken before the pointer is moved into the store, which leaves c null. The reference stays
    // good as the store grows, since the vector moves the pointers and not the corrections.
    Correction& out = *c;
    MutexLock lock(store_.mutex);
    store_.corrections.push_back(std::move(c));
    return out;
  }

  void Draw() { DrawCorrections(store_, pass_, scratch_); }

  SymbolTable points_{SymbolTable::kPoint}, lines_{SymbolTable::kLine}, areas_{SymbolTable::kArea};
  CorrectionStore store_;
  CorrectionPass pass_;
  std::vector<IntPoint> scratch_;
};

TEST_F(CorrectionLayerTest, AScaleLimitHidesACorrectionMoreThanOneAboveIt) {
  Add(1, "wreck", {Cm(100, 100)}).scaleLimit = 25000;
  struct Case {
    double scale;
    bool drawn;
  };
  // With a limit of 25000, a scale of 25001 is exactly one above and still draws; 25002 is two
  // above and does not.
  for (const Case& c : {Case{25000, true}, Case{25001, true}, Case{25002, false}}) {
    sink_.calls.clear();
    pass_.scaleDenominator = c.scale;
    Draw();
    EXPECT_EQ(sink_.calls.size(), c.drawn ? 1u : 0u) << "1:" << c.scale;
  }
  {
    MutexLock lock(store_.mutex);
    // A limit of 0 means no limit, so the correction shows even at 1:50000000.
    store_.corrections[0]->scaleLimit = 0;
  }
  sink_.calls.clear();
  pass_.scaleDenominator = 5e7;
  Draw();
  EXPECT_EQ(sink_.calls.size(), 1u);
}

TEST_F(CorrectionLayerTest, PointLabelsAreDrawnWithTheirAlignmentAndOffsets) {
  Correction& c = Add(1, "plain", {Cm(100, 100)});
  c.label = std::make_unique<CorrectionLabel>();
  c.label->text = "沉船 wreck";
  c.label->size = 12;
  c.label->bold = true;
  // 12 points * 0.05 is 0.6, below the smallest size allowed, so the label is expected at 1 point.
  pass_.textScale = 0.05f;
  Add(1, "plain", {Cm(200, 100)});  // neither instructions nor a label
  Draw();
  ASSERT_EQ(sink_.calls.size(), 1u);  // the label alone
  const OverlayCall& text = sink_.calls[0];
  EXPECT_EQ(text.kind, OverlayCall::kText);
  EXPECT_EQ(text.text, u"沉船 wreck");
  EXPECT_FLOAT_EQ(text.box.left, 100);
  EXPECT_FLOAT_EQ(text.box.top, 100);
  EXPECT_EQ(text.hAlign, 3);  // starts at the anchor
  EXPECT_EQ(text.vAlign, 2);
  EXPECT_EQ(text.xOffset, 1);  // half a text height to the right
  EXPECT_EQ(text.yOffset, 0);
  EXPECT_FLOAT_EQ(text.label.points, 1.0f);  // never below one point
  EXPECT_TRUE(text.label.bold);
  EXPECT_FALSE(text.label.italic);
  EXPECT_TRUE(text.label.haloOn);
  EXPECT_EQ(text.label.halo, Day("CHWHT"));
  EXPECT_EQ(text.label.text, Day("CHBLK"));
}

TEST_F(CorrectionLayerTest, LinesAndAreasUseTheirStylesAndSkipWhatIsMissing) {
  Add(2, "cable", {Cm(100, 100), Cm(300, 100)});
  Add(3, "zone", {Cm(100, 100), Cm(300, 100), Cm(300, 300)});
  Add(3, "cable", {Cm(100, 100), Cm(300, 100), Cm(300, 300)});  // not an area style
  Add(2, "cable", {Cm(-300, 100), Cm(-200, 100)});              // outside the view
  Add(2, "cable", {});
  Draw();
  // Of the five, only the first two draw. A style name is looked up in the table of the
  // correction's own kind, so "cable" on an area finds nothing. The fourth ends 200 px left of the
  // view, and the last has no points at all.
  ASSERT_EQ(sink_.calls.size(), 2u);
  EXPECT_EQ(sink_.calls[0].kind, OverlayCall::kPolyline);
  EXPECT_EQ(sink_.calls[0].colour, Day("CHMGD"));
  EXPECT_EQ(sink_.calls[1].kind, OverlayCall::kFill);
  // The opacity comes from the second argument of the style's AC(CHYLW,100).
  EXPECT_EQ(sink_.calls[1].colour.a, 100);
  // Three points were given; the fourth closes the ring.
  EXPECT_EQ(sink_.calls[1].points.size(), 4u);
}

}  // namespace
}  // namespace Velmar
