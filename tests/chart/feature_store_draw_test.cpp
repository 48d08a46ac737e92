/*
 * Builds a small feature store on disk for each test, draws it and checks what reaches a recording
 * painter and a text log. A test adds tables, may write a style into the registry, reopens the
 * store, inserts rows and then draws. Symbol, line and fill calls land in painter_ and label texts
 * in labels_, each in drawing order. The view, transform and scale are globals, so SetUp sets them
 * anew before each test.
 */
#include "chart/feature_store_draw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chart/label_target.h"
#include "chart/render_context.h"
#include "chart/s57_draw_t.h"
#include "core/data_source.h"
#include "core/feature_table.h"
#include "core/label_declutter.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/chart/draw_test_support.h"
#include "tests/chart/recording_painter.h"
#include "tests/support/feature_store_fixture.h"
#include "tests/support/preslib_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using namespace testdata;
using namespace feature_store_test;

// Keeps only the label texts, in the order they are drawn. Styles and positions are dropped, so a
// test can tell which labels were drawn but not where.
class TextLog : public LabelTarget {
 public:
  void SetStyle(const LabelStyle&) override {}
  // Counts 6 pixels per character and 10 per label in height, whatever the size and justification,
  // so "s1" measures 12 by 10 without any font.
  RectF Measure(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    return RectF{x, y, x + 6.0f * float(text.size()), y + 10};
  }
  void Draw(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    std::string s;
    for (char16_t c : text) s += char(c);
    drawn.push_back(s);
  }
  std::vector<std::string> drawn;
};

// Packs a style as a 4-byte length, lowest byte first, followed by the written instruction list. A
// body of 300 bytes (0x012C) starts with 2C 01 00 00; the length does not count its own four
// bytes.
Bytes StyleBlob(const InstList& list, const PresLib* lib) {
  Bytes body;
  WriteInstList(list, body, lib);
  Bytes blob(4);
  const auto n = uint32_t(body.size());
  for (int i = 0; i < 4; ++i) blob[size_t(i)] = uint8_t(n >> (8 * i));
  blob.insert(blob.end(), body.begin(), body.end());
  return blob;
}

// Undoes the fixture's transform: pixel (50, 50) becomes world (50, 350), which is drawn at y =
// 400 - 350 = 50 again.
IntPoint W(int32_t x, int32_t y) { return IntPoint{x, 400 - y}; }

// A feature store over a 400-pixel view of world centimetres as pixels.
class FeatureStoreDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSamplePresLib(lib_));
    painter_.library = &lib_;
    UseIdentityTransform();
    // Turns y, so that pixel y = 400 - world y. This mapping is its own inverse, which is why inv
    // gets the same two values; W depends on the 400.
    g_drawTransform.fwd[4] = -1;
    g_drawTransform.fwd[5] = 400;
    g_drawTransform.inv[4] = -1;
    g_drawTransform.inv[5] = 400;
    RenderRect = RectI{0, 0, 400, 400};
    RenderRectWide = RenderRect;
    RenderRotation = 0;
    // Works from the transform and RenderRect, so both must be set before it.
    g_drawTransform.ScreenToWorldBox(RenderRect, RenderWorldBox);
    CellScaleDenominator = 10000;
    CellScaleFactor = 1;
    settings_.textGroups[21] = true;
    settings_.declutterLabels = false;
    draw_.painter = &painter_;
    draw_.settings = &settings_;
    draw_.labels = &labels_;
    draw_.declutter = &declutter_;
    declutter_.Reset();
    ASSERT_TRUE(store_.Create(path_));
  }

  void Reopen() {
    store_.Close();
    ASSERT_TRUE(store_.Open(path_));
  }
  void SetStyle(const std::string& table, const InstList& list) {
    const Bytes blob = StyleBlob(list, &lib_);
    ASSERT_TRUE(
        store_.Exec("UPDATE VELMAR_REGISTRY SET STYLE=" + BlobLiteral(&blob) + " WHERE NAME=" + TextLiteral(table)));
  }
  // Adds one row whose points are given in pixels, with the name in column 0 and a style, if any,
  // in column 1. Returns 0 when the table is missing or the insert cannot begin; the tests ignore
  // that, so it shows up as a missing drawing call.
  int32_t Insert(const std::string& table, uint8_t kind, std::vector<IntPoint> points, const std::string& name,
                 const Bytes* style = nullptr) {
    FeatureTable* t = store_.FindTable(table);
    if (t == nullptr || !t->BeginInsert()) return 0;
    for (IntPoint& p : points) p = W(p.x, p.y);
    // The geometry points into this vector, which has to stay alive until Commit.
    t->Pending()->geometry = FeatureGeometry{kind, int32_t(points.size()), 0, nullptr, points.data()};
    t->SetText(0, name);
    if (style != nullptr) t->SetBlob(1, *style);
    return t->Commit();
  }
  static InstList TextStyle(const std::string& text) {
    auto tx = std::make_unique<InstTX>();
    tx->text = text;
    tx->displayGroup = 21;
    InstList list;
    list.Append(std::move(tx));
    return list;
  }

  // The order matters: path_ is built from folder_, and since members are destroyed in reverse,
  // draw_ goes before the objects it points to and store_ before its folder.
  TempFolder folder_{"pelorin-store-draw"};
  std::string path_ = folder_.File("layers.vde");
  DataSource store_;
  PresLib lib_;
  RecordingPainter painter_;
  DisplaySettings settings_;
  TextLog labels_;
  LabelDeclutter declutter_;
  FeatureStoreDraw draw_;
};

TEST_F(FeatureStoreDrawTest, TablesWithoutAStyleUseTheDefaults) {
  ASSERT_TRUE(AddGeometryTable(store_, "Marks", kTablePoints, {{"NAME", kFieldText}}));
  ASSERT_TRUE(AddGeometryTable(store_, "Zones", kTableAreas, {{"NAME", kFieldText}}));
  Reopen();
  Insert("Marks", FeatureGeometry::kPoints, {{50, 50}}, "a");
  Insert("Zones", FeatureGeometry::kAreas, {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}}, "z");
  EXPECT_TRUE(DrawDataSourceTile(store_, draw_));
  const std::string defsym = std::to_string(LookupSymbolIndex(&lib_, "DEFSYM01"));
  const std::string yellow = std::to_string(LookupColourIndex(&lib_, "CHYLW"));
  ASSERT_EQ(painter_.calls.size(), 3u);
  EXPECT_EQ(painter_.calls[0], "SY " + defsym + " @50,50 r0");
  // Only the start of the line is compared, which leaves the point count open.
  EXPECT_EQ(painter_.calls[1].rfind("AC " + yellow + " ", 0), 0u) << painter_.calls[1];
  EXPECT_EQ(painter_.calls[2].rfind("LS 0 w1.25 c", 0), 0u) << painter_.calls[2];
}

TEST_F(FeatureStoreDrawTest, AMinimumScaleHidesTheTableJustBeyondIt) {
  ASSERT_TRUE(AddGeometryTable(store_, "Marks", kTablePoints, {{"NAME", kFieldText}}));
  Reopen();
  Insert("Marks", FeatureGeometry::kPoints, {{50, 50}}, "a");
  store_.FindTable("Marks")->scaleMin = 20000;
  // The limit has a little slack: with scaleMin 20000 the table still shows at 20001 and is gone
  // at 20002.
  for (const auto& [scale, shown] : {std::pair{20000.0, true}, {20001.0, true}, {20002.0, false}}) {
    SCOPED_TRACE(scale);
    CellScaleDenominator = scale;
    painter_.calls.clear();
    EXPECT_EQ(DrawDataSourceTile(store_, draw_), shown);
  }
}

TEST_F(FeatureStoreDrawTest, AQuotedLiteralIsShownAsItStands) {
  ASSERT_TRUE(AddGeometryTable(store_, "Marks", kTablePoints, {{"NAME", kFieldText}}));
  SetStyle("Marks", TextStyle("'Keep out'"));
  Reopen();
  Insert("Marks", FeatureGeometry::kPoints, {{50, 50}}, "a");
  DrawDataSourceView(store_, draw_);
  EXPECT_EQ(labels_.drawn, std::vector<std::string>{"Keep out"});
}

TEST_F(FeatureStoreDrawTest, WithDeclutterTheLastRowOfTheLastTableIsLabelledFirst) {
  ASSERT_TRUE(AddGeometryTable(store_, "First", kTablePoints, {{"NAME", kFieldText}}));
  ASSERT_TRUE(AddGeometryTable(store_, "Second", kTablePoints, {{"NAME", kFieldText}}));
  SetStyle("First", TextStyle("NAME"));
  SetStyle("Second", TextStyle("NAME"));
  Reopen();
  Insert("First", FeatureGeometry::kPoints, {{50, 50}}, "f1");
  // At 12 pixels wide and at least 50 apart, the three labels do not compete for room, so only the
  // order is tested.
  Insert("Second", FeatureGeometry::kPoints, {{100, 50}}, "s1");
  Insert("Second", FeatureGeometry::kPoints, {{200, 50}}, "s2");
  settings_.declutterLabels = true;
  DrawDataSourceView(store_, draw_);
  EXPECT_EQ(labels_.drawn, (std::vector<std::string>{"s2", "s1", "f1"}));
}

TEST_F(FeatureStoreDrawTest, ShortLinesGetNoLabel) {
  ASSERT_TRUE(AddGeometryTable(store_, "Routes", kTableLines, {{"NAME", kFieldText}}));
  SetStyle("Routes", TextStyle("NAME"));
  Reopen();
  Insert("Routes", FeatureGeometry::kLines, {{10, 10}, {40, 10}}, "short");
  Insert("Routes", FeatureGeometry::kLines, {{10, 100}, {300, 100}}, "long");
  DrawDataSourceView(store_, draw_);
  EXPECT_EQ(labels_.drawn, std::vector<std::string>{"long"});
}

TEST_F(FeatureStoreDrawTest, RowStylesWithABadLengthFallBackToTheTableStyle) {
  ASSERT_TRUE(AddGeometryTable(store_, "Marks", kTablePoints, {{"NAME", kFieldText}, {"VELMAR_STYLE", kFieldBytes}}));
  Reopen();
  InstList own;
  auto sy = std::make_unique<InstSY>();
  sy->symbol = LookupSymbolIndex(&lib_, "BOYLAT13");
  own.Append(std::move(sy));
  const Bytes good = StyleBlob(own, &lib_);
  Bytes negative = good;
  // This is the highest byte of the length, so 0xFF sets the sign bit of the 32-bit value.
  negative[3] = 0xFF;  // a negative length
  // Claims one byte more than follows the length. This needs a low byte under 255, or the sum
  // would wrap to 0.
  Bytes tooLong = good;
  tooLong[0] = uint8_t(tooLong[0] + 1);
  Insert("Marks", FeatureGeometry::kPoints, {{10, 10}}, "good", &good);
  Insert("Marks", FeatureGeometry::kPoints, {{20, 10}}, "negative", &negative);
  Insert("Marks", FeatureGeometry::kPoints, {{30, 10}}, "too long", &tooLong);
  DrawDataSourceTile(store_, draw_);
  const std::string boy = std::to_string(LookupSymbolIndex(&lib_, "BOYLAT13"));
  const std::string defsym = std::to_string(LookupSymbolIndex(&lib_, "DEFSYM01"));
  EXPECT_EQ(painter_.calls, (std::vector<std::string>{"SY " + boy + " @10,10 r0", "SY " + defsym + " @20,10 r0",
                                                      "SY " + defsym + " @30,10 r0"}));
}

}  // namespace
}  // namespace Velmar
