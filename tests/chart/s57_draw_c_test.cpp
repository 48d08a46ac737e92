/*
 * Tests the last stage of the view pass alone: text items are added by hand, and DrawTexts turns
 * them into labels. For each item the pass reads the feature at the given offset, takes the
 * attribute named by the instruction, measures it through the label target, finds it a free place
 * and draws it. FakeLabels supplies simple measurements and logs each label with its style, so
 * positions can be worked out by hand. The declutter state belongs to the fixture and not to the
 * pass, so it outlives a Reset of the pass.
 */
#include "chart/s57_draw_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "chart/label_target.h"
#include "chart/render_context.h"
#include "chart/vec_file.h"
#include "core/label_declutter.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/chart/draw_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;

// Measures every character 6 pixels wide and every line 10 high from the
// anchor down and right; a box wraps at its width. Records what is drawn.
class FakeLabels : public LabelTarget {
 public:
  struct Drawn {
    float x, y, boxWidth;
    std::u16string text;
    LabelStyle style;
  };

  // The style is only remembered here and copied into the log by Draw, so a test sees the style in
  // force when the text was drawn.
  void SetStyle(const LabelStyle& s) override { style_ = s; }
  RectF Measure(float x, float y, float boxWidth, std::u16string_view text, int, int, int8_t, int8_t) override {
    const float width = 6.0f * float(text.size());
    // A box width of zero means no wrapping. Otherwise the line count is rounded up: 9 characters
    // are 54 wide and need 2 lines in a box of 40, giving a rectangle 40 wide and 20 high.
    const float lines = boxWidth > 0 ? std::ceil(width / boxWidth) : 1;
    return RectF{x, y, x + (boxWidth > 0 ? boxWidth : width), y + 10 * lines};
  }
  void Draw(float x, float y, float boxWidth, std::u16string_view text, int, int, int8_t, int8_t) override {
    drawn.push_back({x, y, boxWidth, std::u16string(text), style_});
  }

  std::vector<Drawn> drawn;

 private:
  LabelStyle style_;
};

// A cell of point features named by their OBJNAM, and a view pass over it
// with TX instructions that show the names.
class DrawTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillDrawDictionary(dictionary_);
    RenderRect = RectI{0, 0, 400, 300};
    pass_.UseDictionary(&dictionary_);
    pass_.UseSettings(&settings_);
    declutter_.Reset();

    CellWriter w(PlainCellOptions());
    // A single group holds all the names, which is why the features can be read back from group 0
    // below.
    const int32_t group = w.AddGroup(17, 1);
    for (const char* name : {"Buoy", "Tower", "Beacon", "Pier", "Pierhead", "Pier Head", "港口"}) {
      CellWriter::Feature f;
      f.attributes = {{kObjnam, name}};
      w.AddFeature(group, std::move(f));
    }
    ASSERT_TRUE(files_.Open(w, cell_));
    // Text items refer to features by file offset, which is known only once the cell is written.
    // Each feature is therefore read back and its offset filed under its name.
    for (const FeatureRef& ref : GroupFeatures(cell_, 0)) {
      ASSERT_TRUE(cell_.ReadFeature(ref.featureOffset, g_cellRecords.feature));
      std::string name;
      g_cellRecords.feature.GetText(kObjnam, name);
      offsets_[name] = int32_t(ref.featureOffset);
    }
    // Reset makes the pass forget its cell, so this has to be set again after a Reset within a
    // test.
    pass_.cell = &cell_;
    name_.text = "OBJNAM";
  }
  void TearDown() override { pass_.Reset(); }

  void Add(const std::string& name, int32_t x, int32_t y, const InstTX* tx = nullptr) {
    // An unknown name throws from at() instead of adding an item with a made-up offset. Without an
    // explicit instruction the shared name_ is used; it is a fixture member and stays alive
    // through the drawing.
    pass_.AddTextItem(x, y, offsets_.at(name), tx ? tx : &name_, false, 8);
  }

  std::vector<std::string> Drawn() const {
    std::vector<std::string> out;
    for (const auto& d : labels_.drawn) {
      out.push_back(ToNarrowForTest(d.text) + "@" + std::to_string(int(d.x)) + "," + std::to_string(int(d.y)));
    }
    return out;
  }
  static std::string ToNarrowForTest(const std::u16string& s) {
    std::string out;
    // Any unit from 0x80 up becomes '?', so tests that care about other scripts compare the UTF-16
    // text directly.
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
  }

  void Draw() { pass_.DrawTexts(labels_, declutter_, nullptr); }

  S57Dictionary dictionary_;
  DisplaySettings settings_;
  S57DrawC pass_;
  CellFiles files_;
  VECFile cell_;
  std::map<std::string, int32_t> offsets_;
  InstTX name_;
  FakeLabels labels_;
  LabelDeclutter declutter_;
};

TEST_F(DrawTextsTest, WithoutDeclutterEveryTextDrawsInCollectionOrder) {
  settings_.declutterLabels = false;
  Add("Buoy", 100, 100);
  Add("Buoy", 102, 100);
  Add("Tower", 100, 100);
  Draw();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"Buoy@100,100", "Buoy@102,100", "Tower@100,100"}));
  // Nothing was registered, so labels drawn without decluttering do not hold places against later
  // ones.
  EXPECT_EQ(declutter_.count, 0);
}

TEST_F(DrawTextsTest, TheSameTextNearbyIsShownOnce) {
  Add("Buoy", 200, 100);  // beyond twice the text height of the others
  Add("Buoy", 100, 100);
  // It lies 10 across and 15 down from the one at 100,100, about 18 pixels away and within the
  // limit of 20. Their rectangles do not overlap (100 to 110 against 115 to 125 in y), so the
  // middle item is dropped for its equal text alone.
  Add("Buoy", 110, 115);  // collected last: placed first
  Draw();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"Buoy@110,115", "Buoy@200,100"}));
}

TEST_F(DrawTextsTest, ACoveredLabelMovesOneLineDownThenUp) {
  // Items are placed from the last to the first. Beacon takes y 100 to 110, Tower moves down to
  // 110, and Buoy finds both taken and moves up to 90. Pier comes last with all three places taken
  // and is dropped. Rectangles that merely share an edge do not count as overlapping.
  Add("Pier", 100, 100);
  Add("Buoy", 100, 100);
  Add("Tower", 100, 100);
  Add("Beacon", 100, 100);
  Draw();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"Beacon@100,100", "Tower@100,110", "Buoy@100,90"}));
  EXPECT_EQ(declutter_.count, 3);
  // Registered rectangles keep later cells' labels away.
  labels_.drawn.clear();
  // Resets the pass but not declutter_, as happens when another cell is drawn into the same view.
  pass_.Reset();
  pass_.cell = &cell_;
  // At 105 it hits Beacon and Tower, one line down at 115 it still hits Tower, and one line up at
  // 95 it hits Beacon and Buoy.
  Add("Pier", 105, 105);  // every place taken by the first cell's labels
  Add("Pier", 500, 100);  // wholly outside the view
  // Measures 380,295 to 404,305 against a view that ends at 400,300.
  Add("Pier", 380, 295);  // partly inside is enough
  Add("Pier", 300, 200);
  Draw();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"Pier@300,200", "Pier@380,295"}));
}

TEST_F(DrawTextsTest, OnlyLongWrappedTextsGoInABox) {
  InstTX wrapped = name_;
  wrapped.wrap = 1;
  settings_.declutterLabels = false;
  Add("Pierhead", 10, 10, &wrapped);   // 8 UTF-16 units: one line
  Add("Pier Head", 10, 50, &wrapped);  // 9: a box of 50 mm at 0.2 mm
  Add("Pier Head", 10, 90);            // no wrapping asked
  // Two UTF-16 units, although the name takes six bytes in UTF-8; this also checks the conversion
  // of the text.
  Add("港口", 10, 130, &wrapped);
  Draw();
  ASSERT_EQ(labels_.drawn.size(), 4u);
  EXPECT_EQ(labels_.drawn[0].boxWidth, 0);
  EXPECT_FLOAT_EQ(labels_.drawn[1].boxWidth, 250);
  EXPECT_EQ(labels_.drawn[2].boxWidth, 0);
  EXPECT_EQ(labels_.drawn[3].text, u"港口");
  EXPECT_EQ(labels_.drawn[3].boxWidth, 0);
}

TEST_F(DrawTextsTest, ItemsWithoutARecordOrTextDrawNothing) {
  InstTX missing = name_;
  missing.text = "NOSUCH";
  pass_.AddTextItem(10, 10, 0, &name_, false, 1);                               // no feature
  pass_.AddTextItem(10, 30, int32_t(cell_.fileSize()) + 50, &name_, false, 1);  // cannot be read
  Add("Buoy", 10, 50, &missing);
  // The items before it all fail, each in its own way, so this one shows that a failure skips one
  // item and does not end the loop.
  Add("Tower", 10, 70);
  Draw();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"Tower@10,70"}));

  labels_.drawn.clear();
  // Asks to stop from the very first check, so not even Tower may be drawn.
  pass_.abortTest = [] { return true; };
  Draw();
  EXPECT_TRUE(labels_.drawn.empty());
}

TEST_F(DrawTextsTest, StyleComesFromTheInstructionAndThePalette) {
  ColorSet colours;
  colours.SetNames({"CHBLK", "CHWHT", "CHMGD"});
  ASSERT_TRUE(colours.AddTable(0, {Color(1, 2, 3), Color(250, 250, 250), Color(200, 0, 200)}));
  InstTX tx;
  tx.bodySize = 10;
  tx.colour = 2;
  tx.halo = 1;
  tx.haloColour = 1;
  struct Case {
    // Bit 0 is bold and bit 1 italic, so 3 gives both.
    uint8_t fontStyle;
    bool bold, italic;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    tx.fontStyle = c.fontStyle;
    const LabelStyle s = TextInstructionStyle(tx, 1.5f, colours.Table(0));
    // Body size times scale: 10 * 1.5 = 15.
    EXPECT_FLOAT_EQ(s.sizePt, 15);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_EQ(s.italic, c.italic);
  }
  LabelStyle s = TextInstructionStyle(tx, 0.01f, colours.Table(0));
  // 10 * 0.01 would be 0.1; the size never goes below 1 point.
  EXPECT_FLOAT_EQ(s.sizePt, 1);
  EXPECT_EQ(s.textColor, Color(200, 0, 200));
  EXPECT_TRUE(s.halo);
  EXPECT_EQ(s.haloColor, Color(250, 250, 250));
  tx.colour = 9;  // outside the table
  tx.halo = 0;
  s = TextInstructionStyle(tx, 1, colours.Table(0));
  // The table has three entries, so index 9 falls back to a default Color instead of reading past
  // the end.
  EXPECT_EQ(s.textColor, Color());
  EXPECT_FALSE(s.halo);

  settings_.fontScale = 2;
  InstTX bold = name_;
  bold.fontStyle = 1;
  bold.colour = 0;
  Add("Tower", 10, 10, &bold);
  pass_.DrawTexts(labels_, declutter_, colours.Table(0));
  ASSERT_EQ(labels_.drawn.size(), 1u);
  // The pass hands on the font scale from the settings: 2 times the default body size of 10, which
  // this instruction leaves untouched.
  EXPECT_FLOAT_EQ(labels_.drawn[0].style.sizePt, 20);
  EXPECT_TRUE(labels_.drawn[0].style.bold);
  EXPECT_EQ(labels_.drawn[0].style.textColor, Color(1, 2, 3));
}

}  // namespace
}  // namespace Velmar
