/*
 * Runs the whole view pass over small cells built by a CellWriter and checks which texts and
 * symbols come out. Each test adds lookups, groups and features to the writer, then calls Draw,
 * which opens the result as a cell, collects it and draws it. Symbols land in the recording
 * painter and texts in the TextLog, and the tests compare those logs with what they expect. The
 * transform, the render rectangles and the table of conditional procedures are globals the pass
 * works from, so SetUp sets them anew for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chart/coverage_mask.h"
#include "chart/cs_table.h"
#include "chart/label_target.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"
#include "core/label_declutter.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/chart/draw_test_support.h"
#include "tests/chart/recording_painter.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using namespace testdata;

// Records the texts drawn, each character 6 pixels wide and 10 high.
class TextLog : public LabelTarget {
 public:
  void SetStyle(const LabelStyle&) override {}
  // The rectangle grows right and down from the given point and ignores the unnamed arguments:
  // "Buoy" at 100,100 measures 100,100 to 124,110.
  RectF Measure(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    return RectF{x, y, x + 6.0f * float(text.size()), y + 10};
  }
  void Draw(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    std::string s;
    for (char16_t c : text) s += char(c);
    drawn.push_back(s + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  std::vector<std::string> drawn;
};

// Turns a pixel position into the world position that the fixture's transform maps back to it:
// pixel (100, 100) is stored as world (100, 300), and 400 - 300 gives 100 again.
IntPoint W(int32_t x, int32_t y) { return IntPoint{x, 400 - y}; }

// A 400-pixel view over world centimetres taken as pixels, y turned upwards.
class ViewPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSamplePresLib(lib_));
    FillDrawDictionary(dictionary_);
    painter_.library = &lib_;
    UseIdentityTransform();
    // The flip y' = 400 - y is its own inverse, so fwd and inv get the same two values. Changing
    // one without the other would make the world box disagree with what is drawn.
    g_drawTransform.fwd[4] = -1;
    g_drawTransform.fwd[5] = 400;
    g_drawTransform.inv[4] = -1;
    g_drawTransform.inv[5] = 400;
    RenderRect = RectI{0, 0, 400, 400};
    RenderRectWide = RenderRect;
    RenderRotation = 0;
    // Has to follow the transform and RenderRect, since the world box is worked out from both.
    g_drawTransform.ScreenToWorldBox(RenderRect, RenderWorldBox);
    pass_.painter = &painter_;
    pass_.UseSettings(&settings_);
    pass_.UseDictionary(&dictionary_);
    // Without decluttering every text stays at its anchor, so the tests can expect exact
    // positions.
    settings_.declutterLabels = false;
    settings_.textGroups[21] = true;
    declutter_.Reset();
    SetConditionalProcedures({});
  }
  void TearDown() override {
    pass_.Reset();
    // A test may install lambdas that capture its own locals by reference; emptying the table
    // keeps them from being called once those locals are gone.
    SetConditionalProcedures({});
  }

  // Returns the index of a lookup whose single instruction shows OBJNAM under the given text
  // group. Tests pass it to AddGroup for both lookup arguments.
  int32_t NameLookup(int32_t textGroup) {
    auto tx = std::make_unique<InstTX>();
    tx->text = "OBJNAM";
    tx->displayGroup = textGroup;
    InstList list;
    list.Append(std::move(tx));
    return writer_.AddLookup(5, 0, 1, 0, list, &lib_);
  }
  void AddNamedPoint(int32_t group, int32_t x, int32_t y, const char* name) {
    CellWriter::Feature f;
    f.position = W(x, y);
    f.attributes = {{kObjnam, name}};
    // A failed ASSERT in a helper returns from the helper only; the test that called it carries
    // on.
    ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  }
  void Draw() {
    ASSERT_TRUE(files_.Open(writer_, cell_));
    pass_.CollectCell(cell_);
    // The palette is null, which suits these tests because they compare only text and position,
    // not colours.
    pass_.DrawCollected(labels_, declutter_, nullptr);
    pass_.Reset();
  }

  PresLib lib_;
  S57Dictionary dictionary_;
  RecordingPainter painter_;
  DisplaySettings settings_;
  S57DrawC pass_;
  CellWriter writer_{PlainCellOptions()};
  CellFiles files_;
  VECFile cell_;
  TextLog labels_;
  LabelDeclutter declutter_;
};

TEST_F(ViewPassTest, PointTextsFollowTheTextGroupsAndSkipSoundings) {
  // Of the three points just this one has a text group that SetUp switched on and a group number
  // other than 129. The third also uses text group 21, so its missing name is due to it being a
  // sounding.
  AddNamedPoint(writer_.AddGroup(17, 1, NameLookup(21), NameLookup(21)), 100, 100, "Buoy");
  AddNamedPoint(writer_.AddGroup(18, 1, NameLookup(22), NameLookup(22)), 200, 100, "Tower");  // group absent
  AddNamedPoint(writer_.AddGroup(129, 1, NameLookup(21), NameLookup(21)), 300, 100, "Sounding");
  Draw();
  EXPECT_EQ(labels_.drawn, std::vector<std::string>{"Buoy@100,100"});
  EXPECT_TRUE(painter_.calls.empty());
}

TEST_F(ViewPassTest, APointCoveredByAMoreDetailedCellGetsNoText) {
  const int32_t group = writer_.AddGroup(17, 1, NameLookup(21), NameLookup(21));
  AddNamedPoint(group, 100, 100, "Under");
  AddNamedPoint(group, 300, 300, "Open");
  CoverageMask mask;
  mask.Reset(RenderRect);
  GeometryI square;
  // The square is in pixels, like RenderRect. It holds the anchor 100,100 of "Under" and leaves
  // out 300,300 of "Open".
  for (const IntPoint& p : {IntPoint{50, 50}, IntPoint{150, 50}, IntPoint{150, 150}, IntPoint{50, 150}}) {
    square.AddPoint(p.x, p.y);
  }
  mask.FillPolygon(square, false);
  pass_.coverageMask = &mask;
  Draw();
  // The mask is a local of this test, and TearDown runs after it has been destroyed, so the pass
  // must drop the pointer here.
  pass_.coverageMask = nullptr;
  EXPECT_EQ(labels_.drawn, std::vector<std::string>{"Open@300,300"});
}

TEST_F(ViewPassTest, ALargeAreaGetsItsCentredSymbolAndName) {
  const uint16_t symbol = LookupSymbolIndex(&lib_, "DEFSYM01");
  auto tx = std::make_unique<InstTX>();
  tx->text = "OBJNAM";
  tx->displayGroup = 21;
  auto sy = std::make_unique<InstSY>();
  sy->symbol = symbol;
  InstList list;
  list.Append(std::move(sy));
  list.Append(std::move(tx));
  const int32_t lookup = writer_.AddLookup(5, 0, 1, 0, list, &lib_);
  const int32_t group = writer_.AddGroup(112, 3, lookup, lookup);
  CellWriter::Feature f;
  f.edges = {
      {writer_.AddEdge(std::vector<IntPoint>{W(100, 100), W(300, 100), W(300, 300), W(100, 300), W(100, 100)}), 0}};
  f.attributes = {{kObjnam, "Anchorage"}};
  ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  Draw();
  ASSERT_EQ(painter_.calls.size(), 1u);
  // Finding the prefix at position 0 is a starts-with check: it fixes the symbol and leaves the
  // exact centre open.
  EXPECT_EQ(painter_.calls[0].rfind("SY " + std::to_string(symbol) + " @", 0), 0u) << painter_.calls[0];
  ASSERT_EQ(labels_.drawn.size(), 1u);
  EXPECT_EQ(labels_.drawn[0].rfind("Anchorage@", 0), 0u);
}

TEST_F(ViewPassTest, DepthAreasAskForTheSafetyContourGroup) {
  auto cs = std::make_unique<InstCS>();
  cs->procedure = CsCode::kDepare;
  InstList list;
  list.Append(std::move(cs));
  const int32_t lookup = writer_.AddLookup(1, 0, 1, 0, list, &lib_);
  const int32_t group = writer_.AddGroup(42, 3, lookup, lookup);
  CellWriter::Feature f;
  f.edges = {{writer_.AddEdge(std::vector<IntPoint>{W(10, 10), W(90, 10), W(90, 90), W(10, 10)}), 0}};
  ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  std::vector<int32_t> asked;
  int calls = 0;
  ConditionalProcedures table;
  table.isViewingGroupVisible = [&](uint8_t category, int32_t scamin, int32_t viewingGroup) {
    // Keeps the arguments of the latest call only; an empty vector at the end would mean the
    // question was never put.
    asked = {category, scamin, viewingGroup};
    return false;
  };
  table.isLookupVisible = [](const ObjectGroup&, const LookupEntry&) { return false; };
  table.depare = [&](S57Draw&, int32_t, uint8_t, bool, bool, InstList&) { ++calls; };
  SetConditionalProcedures(table);
  Draw();
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 0, 13010}));
  // The answer was false, so the depth area procedure must not have run at all.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace Velmar
