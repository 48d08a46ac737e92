/*
 * Exercises a vertical shelf whose blocks can be rearranged after a long press, plus its model and
 * the TransShelf variant. A lift takes the block out of the model, puts a placeholder in its place
 * and hands the pointer to a separate drag view, registered under the shelf's id plus 0x10000.
 * Moves then follow one axis, either shifting the placeholder or pulling the block off the shelf,
 * and the release ends in one callback. ShelfHost sets this up and logs the callbacks; its pointer
 * helpers go in the order press, move, release.
 */
#include "ui/shelf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/list_host.h"
#include "ui/trans_shelf.h"

namespace Velmar {
namespace {

using testui::ListHost;

// A block of a fixed height named by its key.
class TestBlock : public uiBlock {
 public:
  TestBlock(int32_t key, float height) : key_(key), height_(height) {}
  int32_t Key() const override { return key_; }
  float Width() const override { return 0; }
  float Height() const override { return height_; }

 private:
  int32_t key_;
  float height_;
};

// A vertical shelf at x 100..300, y 50..550 in rearrange mode, holding
// blocks of 100 pixels keyed 0, 1, 2, ... and logging its two callbacks.
class ShelfHost : public ListHost {
 public:
  // The blocks are added and loaded before ToggleDragView turns rearranging on. The model owns the
  // blocks it holds, so OnBlockMoved leaves its block alone, whereas a removed block belongs to
  // the callback, which deletes it.
  explicit ShelfHost(int blocks = 4) {
    shelf = new uiShelf();
    shelf->id = 111;
    Add(shelf, RectF{100, 50, 300, 550});
    for (int i = 0; i < blocks; ++i) shelf->shelfModel()->Append(new TestBlock(i, 100));
    shelf->Reload();
    EXPECT_TRUE(shelf->ToggleDragView(&root));
    shelf->OnBlockMoved = [this](uiBlock* b) { log += "moved" + std::to_string(b->Key()) + " "; };
    shelf->OnBlockRemoved = [this](uiBlock* b) {
      log += "removed" + std::to_string(b->Key()) + " ";
      delete b;
    };
  }

  // The keys in display order, the placeholder as "_".
  std::string Order() const {
    std::string out;
    for (const uiBlock* b : shelf->shelfModel()->blocks) {
      // The placeholder sits in the model like a block and is told apart by its address, not its
      // key.
      out += b == shelf->placeholder ? "_" : std::to_string(b->Key());
    }
    return out;
  }
  // Presses at (x, y) until the long press lifts what lies there.
  void LongPress(float x, float y) {
    root.OnMouseDown(x, y);
    Wait(510);
  }
  void MoveTo(float x, float y) {
    clock.AdvanceMs(10);
    root.OnMouseMove(x, y);
  }
  void Release(float x, float y) {
    root.OnMouseUp(x, y);
    Tick(10);
  }
  // Reads the anchor offsets, not the frame, so a check doesn't depend on a layout pass having run
  // since the move.
  float DragViewTop() const { return shelf->dragView->anchor(2)->offset.value; }
  float DragViewLeft() const { return shelf->dragView->anchor(0)->offset.value; }

  uiShelf* shelf = nullptr;
  std::string log;
};

TEST(UiShelfTest, LongPressLiftsTheBlockOverAPlaceholder) {
  ShelfHost h;
  h.LongPress(200, 160);  // block 1 at y 150..250
  ASSERT_NE(h.shelf->draggedBlock, nullptr);
  EXPECT_EQ(h.shelf->draggedBlock->Key(), 1);
  EXPECT_EQ(h.Order(), "0_23");
  EXPECT_TRUE(h.shelf->placeholder->inModel);
  EXPECT_FLOAT_EQ(h.shelf->placeholder->Height(), 100);
  EXPECT_EQ(h.shelf->dragView->visibility, 0);
  EXPECT_EQ(h.shelf->dragView->id, 111u + 0x10000);
  EXPECT_FLOAT_EQ(h.shelf->dragView->frame.left, 100);
  EXPECT_FLOAT_EQ(h.shelf->dragView->frame.top, 150);
  EXPECT_FLOAT_EQ(h.shelf->dragView->frame.bottom, 250);
  // The drag view now gets the pointer events of the press that began on the block.
  EXPECT_EQ(h.root.target, h.shelf->dragView);
  EXPECT_EQ(h.root.targetState, 3);
  EXPECT_FALSE(h.shelf->crossed);  // green
  // The lifted block follows the drag view.
  EXPECT_FLOAT_EQ(h.shelf->draggedBlock->pack.originY, 150);
  // A second long press elsewhere while lifted does nothing.
  h.shelf->LiftBlock(h.shelf->shelfModel()->blocks[0]);
  EXPECT_EQ(h.shelf->draggedBlock->Key(), 1);
}

TEST(UiShelfTest, MovingAlongTheShelfReordersByCentres) {
  ShelfHost h;
  h.LongPress(200, 160);
  struct Step {
    float y;
    std::string order;
  };
  // The drag view's centre starts at 200; item centres are 100, 200, 300,
  // 400. It must pass a neighbour's centre to take its place.
  for (const Step& s : {Step{200, "0_23"}, Step{260, "0_23"}, Step{270, "02_3"}, Step{370, "023_"}, Step{40, "_023"},
                        Step{170, "0_23"}}) {
    // The press was 10 px below the block's top, so the drag view's centre is at y + 40. At 260 it
    // meets block 2's centre, 300, exactly and nothing moves; at 270 it is at 310 and the two
    // swap. From 370 to 40 a single move passes three blocks.
    h.MoveTo(200, s.y);
    EXPECT_EQ(h.Order(), s.order) << s.y;
    EXPECT_FLOAT_EQ(h.DragViewTop(), 150 + s.y - 160) << s.y;
    EXPECT_FLOAT_EQ(h.DragViewLeft(), 100);  // never across once along
  }
  h.MoveTo(200, 370);
  // The block takes the placeholder's slot, and the drag state goes back to rest: no block, a
  // hidden drag view, index -1.
  h.Release(200, 370);
  EXPECT_EQ(h.Order(), "0231");
  EXPECT_EQ(h.log, "moved1 ");
  EXPECT_EQ(h.shelf->draggedBlock, nullptr);
  EXPECT_EQ(h.shelf->dragView->visibility, 2);
  EXPECT_EQ(h.shelf->placeholderIndex, -1);
}

TEST(UiShelfTest, SidewaysClosesTheGapAndComingBackReopensItWhereItWas) {
  ShelfHost h(8);  // 800 pixels in 500: scrolled to the end, 300
  h.shelf->ScrollTo(1000, false);
  ASSERT_FLOAT_EQ(h.shelf->rawOffset, 300);
  h.LongPress(200, 160);  // block 4 at 400..500 of the content
  ASSERT_EQ(h.shelf->draggedBlock->Key(), 4);
  EXPECT_EQ(h.Order(), "0123_567");

  h.MoveTo(240, 161);  // 40 px = 8 units across: still over the column
  EXPECT_TRUE(h.shelf->crossed);
  EXPECT_TRUE(h.shelf->placeholder->inModel);
  // Taking the gap out leaves 700 px of content in 500, so the offset can be 200 at most. The old
  // 300 is kept in savedOffset for the way back.
  h.MoveTo(260, 160);  // 60 px > 10 units: off the column
  EXPECT_FALSE(h.shelf->placeholder->inModel);
  EXPECT_EQ(h.Order(), "0123567");
  EXPECT_FLOAT_EQ(h.shelf->rawOffset, 200);  // the shorter list clamps
  EXPECT_FLOAT_EQ(h.shelf->savedOffset, 300);
  h.MoveTo(900, 400);  // clamped to 0.75 of the width beside the column
  EXPECT_FLOAT_EQ(h.DragViewLeft(), 250);
  EXPECT_FLOAT_EQ(h.DragViewTop(), 150);  // never along once across

  // Moves add to the clamped place, not to the unclamped one: 745 - 900 = -155 takes the left edge
  // from 250 to 95, 5 px from the column. The gap reopens at its old index and the scroll returns
  // to 300.
  h.MoveTo(745, 400);  // back within 10 units of the column
  EXPECT_FLOAT_EQ(h.DragViewLeft(), 95);
  EXPECT_EQ(h.Order(), "0123_567");
  EXPECT_FLOAT_EQ(h.shelf->rawOffset, 300);
  EXPECT_FLOAT_EQ(h.shelf->savedOffset, 0);
  h.Release(745, 400);
  EXPECT_EQ(h.log, "moved4 ");
  EXPECT_EQ(h.Order(), "01234567");
}

TEST(UiShelfTest, DropsCallExactlyOneCallback) {
  struct Case {
    std::string name;
    std::vector<PointF> moves;
    std::string log;
    std::string order;
  };
  const std::vector<Case> cases = {
      {"unmoved on green", {}, "moved1 ", "0123"},
      {"moved along on green", {{200, 270}}, "moved1 ", "0213"},
      {"off the shelf on red", {{400, 160}}, "removed1 ", "023"},
      {"across but back on green", {{300, 160}, {210, 160}}, "moved1 ", "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfHost h;
    h.LongPress(200, 160);
    PointF last{200, 160};
    for (const PointF& p : c.moves) {
      h.MoveTo(p.x, p.y);
      last = p;
    }
    h.Release(last.x, last.y);
    // The whole log is compared, so a second callback would show. In the last case the left edge
    // goes to 200 and back to 110, 2 units from the column, and the drop counts as a move.
    EXPECT_EQ(h.log, c.log);
    EXPECT_EQ(h.Order(), c.order);
    EXPECT_EQ(h.shelf->draggedBlock, nullptr);
  }
}

TEST(UiShelfTest, ABlockThatCannotMoveIsLiftedButStaysPut) {
  ShelfHost h;
  // With no direction allowed the axis stays 0, so neither move shifts the drag view. The drop
  // still reports a move, to the old place.
  h.shelf->shelfModel()->blocks[1]->dragDirections = 0;
  h.LongPress(200, 160);
  ASSERT_NE(h.shelf->draggedBlock, nullptr);
  h.MoveTo(200, 400);
  h.MoveTo(500, 400);
  EXPECT_EQ(h.shelf->dragAxis, 0);
  EXPECT_FLOAT_EQ(h.DragViewTop(), 150);
  EXPECT_FLOAT_EQ(h.DragViewLeft(), 100);
  h.Release(500, 400);
  EXPECT_EQ(h.log, "moved1 ");
  EXPECT_EQ(h.Order(), "0123");
}

TEST(UiShelfTest, OneWayBlocksAndDiagonalTies) {
  struct Case {
    int32_t directions;
    PointF to;
    uint8_t axis;
  };
  // Direction 1 permits moves along the shelf and 2 across it, while axis 2 means along and 1
  // across. A tie of 30 and 30 goes along. With along alone permitted, 100 px sideways don't
  // count: 10 px down pick the axis, 3 px don't.
  for (const Case& c : {Case{3, {230, 190}, 2}, Case{3, {240, 170}, 1}, Case{1, {300, 170}, 2}, Case{2, {210, 300}, 1},
                        Case{1, {300, 163}, 0}}) {
    ShelfHost h;
    h.shelf->shelfModel()->blocks[1]->dragDirections = c.directions;
    h.LongPress(200, 160);
    h.MoveTo(c.to.x, c.to.y);
    EXPECT_EQ(h.shelf->dragAxis, c.axis) << c.directions << " " << c.to.x << "," << c.to.y;
  }
}

TEST(UiShelfTest, DestroyingTheShelfWithABlockLiftedPutsItBack) {
  ShelfHost h;
  h.LongPress(200, 160);
  h.MoveTo(200, 300);
  ASSERT_NE(h.shelf->draggedBlock, nullptr);
  // Copied now, as the shelf is gone after the next line but the id is still needed.
  const uint32_t dragId = h.shelf->dragView->id;
  ASSERT_TRUE(h.root.RemoveView(h.shelf->id, true));
  EXPECT_EQ(h.log, "moved1 ");  // put back into the model, then deleted with it
  uiView* left = h.root.FindView(dragId);
  ASSERT_NE(left, nullptr);  // the drag view stays, hidden and unbound
  EXPECT_EQ(left->visibility, 2);
  EXPECT_EQ(static_cast<uiShelf::DragView*>(left)->shelf, nullptr);
  // The press is still open; a timer step and the release must work without the deleted shelf.
  h.Wait(20);
  h.root.OnMouseUp(200, 300);
}

TEST(UiShelfTest, ANewShelfOfTheSameIdTakesOverTheDragView) {
  ShelfHost h;
  const uint32_t dragId = h.shelf->dragView->id;
  ASSERT_TRUE(h.root.RemoveView(h.shelf->id, true));
  auto* again = new uiShelf();
  again->id = 111;
  h.Add(again, RectF{100, 50, 300, 550});
  ASSERT_TRUE(again->ToggleDragView(&h.root));
  // The view left behind by the first shelf is bound to the new one instead of a second one being
  // made under the same id.
  EXPECT_EQ(again->dragView, h.root.FindView(dragId));
  EXPECT_EQ(again->dragView->shelf, again);
}

TEST(UiShelfTest, AnotherKindOfViewUnderTheDragIdKeepsTheShelfOutOfRearranging) {
  ListHost h;
  auto* other = new uiView();
  // A plain view already holds the id the drag view would need. Turning the mode on then fails as
  // a whole: the block gets no long-press handler either.
  other->id = 7 + 0x10000;
  h.Add(other, RectF{0, 0, 10, 10});
  auto* shelf = new uiShelf();
  shelf->id = 7;
  h.Add(shelf, RectF{100, 50, 300, 550});
  shelf->shelfModel()->Append(new TestBlock(0, 100));
  EXPECT_FALSE(shelf->ToggleDragView(&h.root));
  EXPECT_FALSE(shelf->Rearranging());
  EXPECT_FALSE(shelf->shelfModel()->blocks[0]->pack.rootGroup().OnLongPress);
}

TEST(UiShelfTest, LeavingRearrangeModeDeletesTheDragViewAndTheHandlers) {
  ShelfHost h;
  const uint32_t dragId = h.shelf->dragView->id;
  h.shelf->paged = true;
  // This second toggle switches the mode off. The drag view is looked up by its saved id, since a
  // pointer to it would be dangling afterwards.
  EXPECT_TRUE(h.shelf->ToggleDragView(&h.root));
  EXPECT_EQ(h.root.FindView(dragId), nullptr);
  EXPECT_FALSE(h.shelf->Rearranging());
  EXPECT_FALSE(h.shelf->shelfModel()->blocks[0]->pack.rootGroup().OnLongPress);
  h.LongPress(200, 160);
  EXPECT_EQ(h.shelf->draggedBlock, nullptr);
}

TEST(UiShelfTest, ModelIndexOfInsertAndRemove) {
  uiShelf shelf;
  uiShelf other;
  uiShelfModel& m = *shelf.shelfModel();
  EXPECT_EQ(m.IndexOf(5), -1);
  auto* a = new TestBlock(5, 10);
  auto* b = new TestBlock(5, 10);
  auto* c = new TestBlock(6, 10);
  auto* d = new TestBlock(7, 10);
  EXPECT_TRUE(m.Append(a));
  EXPECT_TRUE(m.Insert(-5, b));  // first
  EXPECT_TRUE(m.Insert(2, c));   // at the count: last
  EXPECT_TRUE(m.Insert(99, d));  // beyond: last
  EXPECT_FALSE(m.Append(nullptr));
  EXPECT_EQ(m.blocks, (std::vector<uiBlock*>{b, a, c, d}));
  EXPECT_EQ(m.IndexOf(5), 0);  // the first of two
  EXPECT_EQ(m.IndexOf(7), 3);
  EXPECT_EQ(a->shelf, &shelf);

  auto* foreign = new TestBlock(8, 10);
  other.shelfModel()->Append(foreign);
  // A block of another shelf is refused, and neither model changes.
  EXPECT_FALSE(m.Remove(foreign));
  EXPECT_EQ(other.shelfModel()->blocks.size(), 1u);
  EXPECT_EQ(m.blocks.size(), 4u);
  EXPECT_TRUE(m.Remove(c));
  // c still carries this shelf's mark, so the mark alone doesn't say that a block is in the model.
  EXPECT_FALSE(m.Remove(c));
  EXPECT_EQ(c->shelf, &shelf);  // the caller owns it now, still marked
  delete c;
  uint32_t w = 0;
  float width = 1, height = 2;
  // Item 0 is b: its height 10 is stored, but the width passed in stays 1 although the block
  // reports 0.
  m.ItemSize(w, &width, &height);
  EXPECT_FLOAT_EQ(width, 1);
  EXPECT_FLOAT_EQ(height, 10);
}

TEST(UiTransShelfTest, TakesAPressOnlyAboveTheEndOfItsContent) {
  ListHost h;
  auto* shelf = new UI::TransShelf();
  h.Add(shelf, RectF{100, 50, 300, 550});
  EXPECT_EQ(shelf->barColor, Color(0x80, 0x80, 0x80, 0xff));
  for (int i = 0; i < 2; ++i) shelf->shelfModel()->Append(new TestBlock(i, 100));
  shelf->Reload();
  int presses = 0;
  shelf->OnMouseDown = [&presses](uiView*, float, float) { ++presses; };
  // Two blocks of 100 px end at y 250, so a press at 240 is the shelf's and one at 260 isn't,
  // though the frame reaches down to 550.
  h.root.OnMouseDown(200, 240);  // on the second row (150..250)
  h.root.OnMouseUp(200, 240);
  h.root.OnMouseDown(200, 260);  // below the last row: reaches what lies under
  h.root.OnMouseUp(200, 260);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(shelf->IsHitContainer());
}

}  // namespace
}  // namespace Velmar
