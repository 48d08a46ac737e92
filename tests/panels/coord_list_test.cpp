// The coordinate list: checks set by plain, Ctrl and Shift clicks through
// the root (keys injected), the rows' colours and the rows kept live.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/panels/coord_editor_fixture.h"

namespace Velmar::test {
namespace {

using Checks = std::set<int32_t>;

class CoordListTest : public CoordEditorTest {
 protected:
  void SetUp() override {
    CoordEditorTest::SetUp();
    list_ = new UI::CCoordList();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    list_->SetLeftAnchor(a);
    list_->SetTopAnchor(a);
    list_->SetSize(kWidth, 300, 0);  // ten rows of 30 pixels
    list_->OnSelect = [this](int32_t i) { selected.push_back(i); };
    root_.AddView(list_);
    SetPoints(8);
  }
  void SetPoints(size_t n) {
    edit().points.clear();
    for (size_t i = 0; i < n; ++i) edit().points.push_back(World(38.9 + 0.01 * double(i), -76.4));
    list_->Reload();
    root_.Layout();
  }

  UI::CCoordList* list_ = nullptr;  // owned by the root
  std::vector<int32_t> selected;
};

TEST_F(CoordListTest, ClicksWithTheKeysOfADesktopList) {
  struct Step {
    int32_t row;
    bool ctrl, shift;
    Checks after;
  };
  const Step steps[] = {
      {3, false, false, {3}},           {5, false, true, {3, 4, 5}}, {2, false, true, {2, 3}},  // the anchor stays at 3
      {6, true, true, {2, 3, 4, 5, 6}},  // Ctrl and Shift add the range to the checks
      {3, true, false, {2, 4, 5, 6}},    // Ctrl on a checked row unchecks it ...
      {1, false, true, {1, 2, 3}},       // ... and makes it the anchor
      {7, true, false, {1, 2, 3, 7}},   {0, false, false, {0}},
  };
  for (const Step& s : steps) {
    ClickRow(*list_, s.row, s.ctrl, s.shift);
    EXPECT_EQ(edit().selectedIndices, s.after) << "row " << s.row << " ctrl " << s.ctrl << " shift " << s.shift;
  }
  // Every click reports its 0-based row, whatever the keys.
  EXPECT_EQ(selected, (std::vector<int32_t>{3, 5, 2, 6, 3, 1, 7, 0}));
}

TEST_F(CoordListTest, PointsShrinkingBelowTheAnchorStartTheRangeAtTheClickedRow) {
  ClickRow(*list_, 7);
  SetPoints(4);
  ClickRow(*list_, 2, false, true);
  EXPECT_EQ(edit().selectedIndices, (Checks{2}));
  ClickRow(*list_, 0, false, true);
  EXPECT_EQ(edit().selectedIndices, (Checks{0, 1, 2}));
  // Without points there are no rows.
  SetPoints(0);
  EXPECT_TRUE(list_->items.empty());
}

TEST_F(CoordListTest, CheckedRowsAreBlueAndTheHoveredRowTeal) {
  edit().selectedIndices = {1, 2};
  root_.Layout();
  uiView* hovered = &list_->items[2]->rootGroup();
  root_.target = hovered;
  root_.targetState = 1;
  Image image;
  Draw(image);
  auto fill = [&image](int row) { return At(image, 3, row * 30 + 15); };
  const Pixel plain = fill(0), checked = fill(1), checkedHovered = fill(2);
  EXPECT_GT(plain.r, 250);
  EXPECT_GT(plain.b, 250);
  for (const Pixel& p : {checked, checkedHovered}) {
    EXPECT_LT(p.r, 210);
    EXPECT_GT(p.b, 250);
  }
  root_.target = &list_->items[3]->rootGroup();
  Draw(image);
  const Pixel teal = fill(3);
  EXPECT_LT(teal.r, 210);
  EXPECT_LT(teal.b, 240);
  EXPECT_GT(teal.b, teal.r);
  // The grey line under each row (half of it inside the row's clip).
  const Pixel line = At(image, 3, 29);
  EXPECT_LT(line.r, 230);
  EXPECT_EQ(line.r, line.b);
  root_.target = nullptr;
  root_.targetState = 0;
}

TEST_F(CoordListTest, TenThousandPointsKeepLiveRowsOnlyForTheVisibleOnes) {
  SetPoints(10000);
  UI::CCoordModel& model = list_->coordModel();
  auto live = [&model] { return model.PacksMade() - model.PacksPooled(); };
  EXPECT_EQ(live(), list_->items.size());
  EXPECT_LE(list_->items.size(), 11u);
  list_->ScrollTo(list_->MaxOffset(), true);
  EXPECT_EQ(live(), list_->items.size());
  EXPECT_LE(model.PacksMade(), 22u);
  ASSERT_FALSE(list_->items.empty());
  ClickRow(*list_, 9999);
  EXPECT_EQ(edit().selectedIndices, (Checks{9999}));
}

}  // namespace
}  // namespace Velmar::test
