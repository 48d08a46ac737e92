/*
 * Checks how the scrolling lists turn rows into packs: where rows are placed, what happens to the
 * row views across reloads, and how few packs serve a long list. A test fills the list, hosts it
 * in a ListHost and calls Reload, and only then reads sizes, scrolls or sends clicks. Lengths of
 * kind 0 are pixels and those of kind 1 are units of 5 pixels, as the scale is 0.2 units per
 * pixel.
 */
#include "ui/view_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/list_host.h"
#include "ui/text_list.h"

namespace Velmar {
namespace {

using testui::ListHost;

TEST(UiViewListTest, SpacingGoesBeforeEveryRowAndAfterTheLast) {
  ListHost h;
  auto* list = new uiViewList();
  list->spacingUnit = 1;
  list->spacing = 2;  // 10 pixels at 0.2
  std::vector<uiView*> rows;
  for (int i = 0; i < 2; ++i) {
    auto* row = new uiView();
    uiView::FillParent(row);
    rows.push_back(row);
    list->AddItem(row, uiLength{0, 20});
  }
  list->AddItem(nullptr, uiLength{0, 20});  // ignored
  h.Add(list, RectF{0, 0, 200, 400});
  list->Reload();

  float width = 200, height = 0;
  // A slot is the spacing above a row plus the row itself, 10 + 20 = 30. The last slot also holds
  // the spacing below it, 10 + 20 + 10 = 40, so the content is 30 + 40 = 70 long.
  list->viewModel()->ItemSize(0, &width, &height);
  EXPECT_FLOAT_EQ(height, 30);
  list->viewModel()->ItemSize(1, &width, &height);
  EXPECT_FLOAT_EQ(height, 40);
  EXPECT_FLOAT_EQ(width, 200);
  EXPECT_EQ(list->itemOffsets, (std::vector<float>{0, 30}));
  EXPECT_FLOAT_EQ(list->contentLength, 70);
  // Each row stands 10 pixels below its slot's start, 20 pixels tall.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(rows[i]->pack(), nullptr);
    // The frame is relative to the pack, so the pack's origin is added to get the place in the
    // list: 10 for row 0, 40 for row 1.
    EXPECT_FLOAT_EQ(rows[i]->pack()->originY + rows[i]->frame.top, 10 + 30 * i);
    EXPECT_FLOAT_EQ(rows[i]->frame.bottom - rows[i]->frame.top, 20);
    EXPECT_FLOAT_EQ(rows[i]->frame.right - rows[i]->frame.left, 200);
  }
}

TEST(UiViewListTest, ReloadKeepsTheRowViewsAndWrapsThemAgain) {
  for (const float spacing : {0.f, 2.f}) {
    SCOPED_TRACE(spacing);
    ListHost h;
    auto* list = new uiViewList();
    list->spacingUnit = 1;
    list->spacing = spacing;
    // The test shares each token with its row, so a token can still be read if the row is gone.
    std::vector<std::shared_ptr<bool>> alive;
    for (int i = 0; i < 20; ++i) {
      auto* row = new uiView();
      uiView::FillParent(row);
      alive.push_back(row->aliveToken());
      list->AddItem(row, uiLength{1, 10});  // 50 pixels
    }
    h.Add(list, RectF{0, 0, 200, 300});
    list->Reload();
    // Twenty rows of 50 pixels do not fit into 300, so scrolling away and back makes rows leave
    // their packs and return.
    list->ScrollTo(400, false);
    list->ScrollTo(0, false);
    EXPECT_LE(list->viewModel()->packs.size(), 20u);
    list->Reload();
    for (const auto& a : alive) EXPECT_TRUE(*a);
    EXPECT_NE(list->rows[0].view->pack(), nullptr);
    EXPECT_EQ(list->rows[19].view->pack(), nullptr);  // not shown

    std::vector<uiView*> taken;
    list->TakeItems(taken);
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_TRUE(list->rows.empty());
    for (uiView* v : taken) {
      EXPECT_EQ(v->pack(), nullptr);  // out of every pack: the caller may delete it
      delete v;
    }
    list->Reload();
    EXPECT_TRUE(list->items.empty());
  }
}

TEST(UiTextListTest, AClickReportsTheRowIndexAndItsText) {
  ListHost h;
  auto* list = new uiTextList();
  uiTextListModel* m = list->textModel();
  m->rows = {"first", "航线", ""};
  h.Add(list, RectF{0, 0, 200, 400});
  list->Reload();
  float width = 200, height = 0;
  m->ItemSize(0, &width, &height);
  EXPECT_FLOAT_EQ(height, 40);  // 8 units

  h.root.OnMouseDown(100, 60);
  h.root.OnMouseUp(100, 60);  // no callback: nothing happens
  std::vector<std::string> log;
  m->OnItemClick = [&log, list](uiTextList* from, uint32_t index, const std::string& text) {
    EXPECT_EQ(from, list);
    log.push_back(std::to_string(index) + ":" + text);
  };
  // Rows are 40 pixels tall: y 60 falls into row 1 (40 to 80), 10 into row 0 and 100 into row 2,
  // whose empty text is reported like any other.
  for (const float y : {60.f, 10.f, 100.f}) {
    h.root.OnMouseDown(100, y);
    h.root.OnMouseUp(100, y);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"1:航线", "0:first", "2:"}));
}

TEST(UiTextListTest, RowPacksComeFromASmallPool) {
  ListHost h;
  auto* list = new uiTextList();
  for (int i = 0; i < 10000; ++i) list->textModel()->rows.push_back("row " + std::to_string(i));
  h.Add(list, RectF{0, 0, 200, 400});
  list->Reload();
  // At 333, for example, the viewport spans 333 to 733 and touches rows 8 to 18: eleven rows, the
  // first and last cut.
  for (float at = 0; at < 400000; at += 333) list->ScrollTo(at, false);
  // A jump past the viewport takes a whole new set of 11 rows before the old
  // set comes back: two sets at most, whatever the length of the list.
  EXPECT_LE(list->items.size() + list->textModel()->sparePacks.size(), 22u);
}

}  // namespace
}  // namespace Velmar
