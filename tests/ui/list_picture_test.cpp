// Text lists and a shelf drawn headless and held against reference pictures
// in tests/ui/data (see tests/support/image_compare.h for the tolerance and
// how to accept a new picture).

#include <gtest/gtest.h>

#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/ui/list_host.h"
#include "ui/shelf.h"
#include "ui/text_list.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

using testui::ListHost;

void DrawRoot(ListHost& h, Image& image, int width, int height) {
  ASSERT_TRUE(image.Create(width, height));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(235, 240, 245));
  h.root.Draw(&canvas);
  EXPECT_EQ(canvas.SavedStateCount(), 0u);
  canvas.EndDraw();
}

uiTextList* AddTextList(ListHost& h, float left, int32_t hAlign) {
  auto* list = new uiTextList();
  uiTextListModel* m = list->textModel();
  m->rows = {"Normal row", "Hover row", "Pressed row", "航线列表", "", "Mixed 中文 text"};
  m->hAlign = hAlign;
  h.Add(list, RectF{left, 10, left + 200, 250});
  list->Reload();
  return list;
}

TEST(UiListPictureTest, TextListsInEveryAlignmentWithHoverAndPress) {
  ListHost h;
  uiTextList* lists[3];
  for (int align = 0; align < 3; ++align) lists[align] = AddTextList(h, 10 + 210 * float(align), align);
  lists[2]->textModel()->textOffsetX = 1;  // the text ends one unit beyond the right edge
  h.root.OnMouseMove(320, 60);             // hovers row 1 of the centred list
  ASSERT_EQ(h.root.targetState, 1);
  lists[0]->items[2]->rootGroup().clicked = true;  // just clicked: shows pressed once
  Image image;
  DrawRoot(h, image, 640, 260);
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", "text_lists");
}

// A block of 80 pixels filled with its own colour and named.
class PaintedBlock : public uiBlock {
 public:
  PaintedBlock(int32_t key, Color fill) : key_(key) {
    pack.rootGroup().OnDraw = [key, fill](uiView* v, Canvas* c) {
      DrawViewFrame(c, v, fill, Color(60, 60, 60), 0.2f);
      c->SetFont(u"", 16, false, true);
      c->SetTextColor(Color(20, 20, 20));
      const std::u16string name = u"Block " + std::u16string(1, char16_t(u'0' + key));
      DrawAlignedText(c, name, v->frame, 1, 2, false);
    };
  }
  int32_t Key() const override { return key_; }
  float Width() const override { return 0; }
  float Height() const override { return 80; }

 private:
  int32_t key_;
};

void ShelfPicture(float toX, float toY, const std::string& name) {
  ListHost h;
  auto* shelf = new uiShelf();
  shelf->id = 119;
  h.Add(shelf, RectF{50, 20, 250, 380});
  const Color fills[] = {Color(250, 200, 120), Color(150, 200, 250), Color(180, 230, 160), Color(230, 170, 210)};
  for (int i = 0; i < 4; ++i) shelf->shelfModel()->Append(new PaintedBlock(i, fills[i]));
  shelf->Reload();
  ASSERT_TRUE(shelf->ToggleDragView(&h.root));
  h.root.OnMouseDown(150, 130);  // block 1 at 100..180
  h.Wait(510);
  ASSERT_NE(shelf->draggedBlock, nullptr);
  h.clock.AdvanceMs(10);
  h.root.OnMouseMove(toX, toY);
  Image image;
  DrawRoot(h, image, 400, 400);
  h.root.OnMouseUp(toX, toY);
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", name);
}

TEST(UiListPictureTest, ShelfWithABlockLiftedOnGreen) { ShelfPicture(150, 215, "shelf_lift_green"); }

TEST(UiListPictureTest, ShelfWithABlockLiftedOffTheShelfOnRed) { ShelfPicture(290, 130, "shelf_lift_red"); }

}  // namespace
}  // namespace Velmar
