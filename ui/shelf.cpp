/*
 * Shows blocks as a list and, in rearrange mode, lets a long press lift one to be moved along the
 * list or pulled off it sideways. LiftBlock swaps the block for a placeholder and lays a drag view
 * over it; DragBlock moves that view along one axis and calls Reorder or MoveAcross. ShelfTick
 * notices that the drag has ended, and PutBackLifted returns the block to the gap or gives it
 * away. A lifted block is in draggedBlock and not in the model, so the drag view lays out and
 * draws it. The placeholder's inModel flag must match the model's vector, so code that adds or
 * removes the placeholder updates both.
 */
#include "ui/shelf.h"

#include <algorithm>
#include <cmath>

#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/drag_velocity.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr uint32_t kDragViewIdOffset = 0x10000;
constexpr float kAxisThresholdMm = 1;
constexpr float kColumnToleranceMm = 10;
constexpr float kOffShelfBandShare = 0.75f;
const Color kKeepTint(0, 255, 0, 48);
const Color kRemoveTint(255, 0, 0, 48);

// Index of the block in the vector, -1 when absent.
int32_t Find(const std::vector<uiBlock*>& blocks, const uiBlock* block) {
  const auto it = std::find(blocks.begin(), blocks.end(), block);
  return it == blocks.end() ? -1 : int32_t(it - blocks.begin());
}

}  // namespace

// ---- Model ----------------------------------------------------------------------

uiShelfModel::~uiShelfModel() {
  // The model owns the blocks in its vector; a lifted block is not among them.
  for (uiBlock* block : blocks) delete block;
}

uiPack* uiShelfModel::ItemPack(uint32_t index) { return index < blocks.size() ? &blocks[index]->pack : nullptr; }

void uiShelfModel::ItemSize(uint32_t index, float* width, float* height) {
  // Without a shelf or with an index out of range both sizes stay as the caller set them;
  // otherwise only the one along the list is written.
  if (!shelf || index >= blocks.size()) return;
  if (shelf->orientation == 1) {
    *width = blocks[index]->Width();
  } else {
    *height = blocks[index]->Height();
  }
}

int32_t uiShelfModel::IndexOf(int32_t key) const {
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i]->Key() == key) return int32_t(i);
  }
  return -1;
}

void uiShelfModel::Bind(uiBlock* block) {
  block->shelf = shelf;
  // A block added during rearrange mode can be lifted at once. The placeholder passes through here
  // as well, but LiftBlock refuses any lift while it is in the model.
  block->pack.rootGroup().OnLongPress = shelf->Rearranging() ? uiShelf::LiftHandler(block) : nullptr;
}

// On true the model owns the block; on false it stays with the caller. Append, Insert and Remove
// change only the vector, so the caller has to reload the list to show the change.
bool uiShelfModel::Append(uiBlock* block) {
  if (!shelf || !block) return false;
  blocks.push_back(block);
  Bind(block);
  return true;
}

bool uiShelfModel::Insert(int32_t index, uiBlock* block) {
  if (!shelf || !block) return false;
  // An index of 0 or less means the front and one past the end means the end: with 3 blocks, 7
  // becomes 3.
  const size_t at = index <= 0 ? 0 : std::min(size_t(index), blocks.size());
  blocks.insert(blocks.begin() + ptrdiff_t(at), block);
  Bind(block);
  return true;
}

bool uiShelfModel::Remove(uiBlock* block) {
  if (!block || !shelf || block->shelf != shelf) return false;
  const int32_t at = Find(blocks, block);
  if (at < 0) return false;
  // The block is not deleted; it belongs to the caller again.
  blocks.erase(blocks.begin() + at);
  return true;
}

// ---- Shelf ------------------------------------------------------------------------

uiShelf::DragView::~DragView() {
  if (shelf && shelf->dragView == this) shelf->dragView = nullptr;
}

// One placeholder serves every lift. The model owns it only while it is in the vector.
uiShelf::uiShelf() : placeholder(new NullBlock()), model_(new uiShelfModel(this)) {
  SetModel(model_);
  OnTick = &uiShelf::ShelfTick;
}

uiShelf::~uiShelf() {
  // A lifted block belongs to no list, so it is first put back, where the model deletes it, or
  // given away.
  if (draggedBlock) {
    if (dragView) dragView->visibility = uiView::kGone;
    PutBackLifted();
  }
  if (dragView) {
    // The drag view belongs to a root's pack and can outlive the shelf, so its link back is cut.
    dragView->shelf = nullptr;
    dragView = nullptr;
  }
  ClearItems();
  // Read before the model goes, because the model deletes a placeholder it holds; looking at it
  // afterwards would touch freed memory, and a second delete would follow.
  const bool placeholderInModel = placeholder->inModel;
  model = nullptr;
  delete model_;
  if (!placeholderInModel) delete placeholder;
}

uiView::PointHandler uiShelf::LiftHandler(uiBlock* block) {
  return [block](uiView*, float, float) {
    // The shelf is looked up at the time of the press, not when the handler is made.
    if (block->shelf) block->shelf->LiftBlock(block);
  };
}

uiRoot* uiShelf::DragRoot() const { return dragView && dragView->pack() ? dragView->pack()->root() : nullptr; }

// ---- Rearrange mode ---------------------------------------------------------------

bool uiShelf::ToggleDragView(uiPack* rootPack) { return paged ? LeaveRearrange(rootPack) : EnterRearrange(rootPack); }

bool uiShelf::EnterRearrange(uiPack* rootPack) {
  if (dragView) return true;
  if (!rootPack) return false;
  // The id is derived from the shelf's, so shelf 5 gets drag view 65541; shelves that share a root
  // pack need different ids.
  const uint32_t dragId = id + kDragViewIdOffset;
  if (uiView* found = rootPack->FindView(dragId)) {
    // Another kind of view under that id cannot carry a block.
    auto* reused = dynamic_cast<DragView*>(found);
    if (!reused) return false;
    reused->shelf = this;
    dragView = reused;
  } else {
    auto* made = new DragView();
    made->OnLayout = &uiShelf::DragViewLayout;  // first, so the draggable wrapper keeps it
    // Size and position are only starting values; each lift fits the view to the block.
    MakeDraggable(made, 400, 300, PointF{100, 100}, 0);
    made->clampMode = uiView::kClampNone;  // a block may leave the screen's area
    made->OnDraw = &uiShelf::DragViewDraw;
    made->OnDrag = &uiShelf::DragViewDrag;  // the shelf moves the view itself
    made->id = dragId;
    made->visibility = uiView::kGone;
    // A view that the group refuses is still owned here and has to be deleted.
    if (!rootPack->rootGroup().AddChild(made)) {
      delete made;
      return false;
    }
    made->shelf = this;
    dragView = made;
  }
  for (uiBlock* block : model_->blocks) block->pack.rootGroup().OnLongPress = LiftHandler(block);
  return true;
}

bool uiShelf::LeaveRearrange(uiPack* rootPack) {
  if (dragView) {
    // Dropping comes first, while the drag view can still reach its root for the layout and
    // redraw.
    if (draggedBlock) DropBlock();
    // On failure the drag view and the long press handlers stay, so the shelf remains in rearrange
    // mode.
    if (!rootPack || !rootPack->RemoveView(dragView->id, true)) return false;
    dragView = nullptr;  // its destructor has cleared it already
  }
  for (uiBlock* block : model_->blocks) block->pack.rootGroup().OnLongPress = nullptr;
  return true;
}

// ---- Lift ---------------------------------------------------------------------------

void uiShelf::LiftBlock(uiBlock* block) {
  uiRoot* r = DragRoot();
  // There is no drag root outside rearrange mode, so a late long press does nothing; one block at
  // a time can be lifted.
  if (!block || block->shelf != this || !r || draggedBlock || placeholder->inModel) return;
  auto& blocks = model_->blocks;
  const int32_t index = Find(blocks, block);
  if (index < 0) return;

  // A copy, taken before Reload can change the layout. The placeholder takes this size, so the
  // other blocks keep their places.
  const RectF f = block->pack.rootGroup().frame;
  blocks.erase(blocks.begin() + index);
  placeholder->width = f.right - f.left;
  placeholder->height = f.bottom - f.top;
  model_->Insert(index, placeholder);
  placeholder->inModel = true;
  dragAxis = 0;
  placeholderIndex = index;
  crossed = false;
  savedOffset = 0;
  draggedBlock = block;
  Reload();
  // The block is no longer in the list, and the reload may have taken its root away; it needs one
  // to be drawn by the drag view.
  if (!block->pack.root()) block->pack.setRoot(r);

  // The drag view covers the block exactly.
  uiPack* viewPack = dragView->pack();
  if (uiAnchor* left = dragView->anchor(0); left && left->kind == uiAnchor::kPointOn) {
    // Converts the block's position from its own pack to the drag view's group: left 10 in a pack
    // at 200 gives 210 when the drag view's pack and group start at 0.
    left->offset = uiLength{0, f.left + block->pack.originX - viewPack->originX - viewPack->rootGroup().frame.left};
  }
  if (uiAnchor* top = dragView->anchor(2); top && top->kind == uiAnchor::kPointOn) {
    top->offset = uiLength{0, f.top + block->pack.originY - viewPack->originY - viewPack->rootGroup().frame.top};
  }
  dragView->SetSize(f.right - f.left, f.bottom - f.top, 0);
  dragView->visibility = uiView::kVisible;
  viewPack->BringToFront(dragView->id);
  // The layout reaches DragViewLayout, which moves the block's pack under the drag view before the
  // drag starts.
  r->Layout();
  CaptureDrag(r);
  r->redraw = true;
}

// Captures the drag at once, as the drag recogniser would.
void uiShelf::CaptureDrag(uiRoot* r) {
  // Ends the running press first, so that it cannot undo the drag state set below.
  r->EndGesture(nullptr);
  r->targetState = uiRoot::kTargetDragging;
  uiPoint p;
  r->GetPrimaryPointer(p);
  // All three points are equal, so the first drag call has no distance and the view stays where it
  // is.
  r->dragData.start = r->dragData.previous = r->dragData.current = p;
  r->target = dragView;
  r->targetTimeMs = NowMilliseconds();
  r->pressedDelay = false;
  uiDragVelocity::Update(r->dragData, 0);
  if (auto callback = dragView->OnDrag) callback(dragView, 0, r->dragData);
}

// ---- Drag ---------------------------------------------------------------------------

bool uiShelf::DecideAxis(float dx, float dy) {
  const float threshold = kAxisThresholdMm / RootScale();
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  switch (draggedBlock->dragDirections) {
    case 3:
      if (std::max(ax, ay) < threshold) return false;
      // The larger distance wins; a tie goes to the direction of the list.
      dragAxis = ay > ax ? 2 : ax > ay ? 1 : (orientation == 0 ? 2 : 1);
      return true;
    case 1:
      if (ay < threshold) return false;
      dragAxis = 2;
      return true;
    case 2:
      if (ax < threshold) return false;
      dragAxis = 1;
      return true;
    default: return false;
  }
}

void uiShelf::DragBlock(const uiDragData& data) {
  if (!draggedBlock || !dragView) return;
  float stepX = data.current.x - data.previous.x;
  float stepY = data.current.y - data.previous.y;
  if (dragAxis == 0) {
    const float dx = data.current.x - data.start.x;
    const float dy = data.current.y - data.start.y;
    if (!DecideAxis(dx, dy)) return;
    // The deciding step covers the whole way since the start, so the distance spent below the
    // threshold is not lost. Later calls add only the latest step, and the axis stays until the
    // lift ends.
    stepX = dx;
    stepY = dy;
  }
  const bool alongX = dragAxis == 1;
  if (uiAnchor* a = dragView->anchor(alongX ? 0 : 2); a && a->kind == uiAnchor::kPointOn)
    a->offset.value += alongX ? stepX : stepY;
  const uint8_t mainAxis = orientation == 0 ? 2 : 1;
  if (dragAxis == mainAxis) {
    Reorder();
  } else {
    MoveAcross();
  }
  if (uiRoot* r = DragRoot()) r->Layout();
}

// Moves the placeholder to where the drag view's centre falls among the
// shown blocks' centres.
void uiShelf::Reorder() {
  if (items.empty() || !dragView) return;
  const bool vertical = orientation == 0;
  const auto* firstPack = static_cast<const uiBlock::BlockPack*>(items.front());
  // Counting starts at the first shown block, not at 0, because the list may be scrolled.
  int32_t target = Find(model_->blocks, firstPack->block);
  const uiAnchor* a = dragView->anchor(vertical ? 2 : 0);
  const float viewExtent =
      vertical ? dragView->frame.bottom - dragView->frame.top : dragView->frame.right - dragView->frame.left;
  // The offset is used because the view's frame is still that of the last layout; only its size is
  // taken from there.
  const float viewCentre = (a ? a->offset.value : 0) + viewExtent / 2;
  for (const uiPack* item : items) {
    const RectF& g = const_cast<uiPack*>(item)->rootGroup().frame;
    const float centre = vertical ? item->originY + (g.bottom - g.top) / 2 : item->originX + (g.right - g.left) / 2;
    if (centre >= viewCentre) break;
    ++target;
  }
  const int32_t from = placeholderIndex;
  // The count includes the placeholder, and taking it out moves later places down by one. With
  // five blocks 40 high, the placeholder at 2 and the view's centre at 150, four centres lie
  // before it; 4 becomes 3, just past the next block.
  if (from < target) --target;
  if (from == target) return;
  TakePlaceholderOut();
  model_->Insert(target, placeholder);
  placeholder->inModel = true;
  // Looked up again because Insert may have limited the index.
  placeholderIndex = Find(model_->blocks, placeholder);
  Reload();
}

// The block went sideways: off the column the list closes the gap, back over
// it the gap opens again where it was.
void uiShelf::MoveAcross() {
  crossed = true;
  if (!pack()) return;
  const bool vertical = orientation == 0;
  const float start = vertical ? frame.left + pack()->originX : frame.top + pack()->originY;
  const float band = kOffShelfBandShare * CrossLength();
  uiAnchor* a = dragView->anchor(vertical ? 0 : 2);
  if (!a) return;
  // The view can leave the column by three quarters of its cross length: with start 100 and length
  // 200 it stays between -50 and 250.
  a->offset.value = std::clamp(a->offset.value, start - band, start + band);
  const float tolerance = kColumnToleranceMm / RootScale();
  // At a root scale of 0.25 the tolerance is 40 pixels: 30 off the column keeps the gap open, 50
  // closes it.
  if (std::fabs(a->offset.value - start) <= tolerance) {
    if (placeholder->inModel) return;
    model_->Insert(placeholderIndex, placeholder);
    placeholder->inModel = true;
    Reload();
    ScrollTo(savedOffset, false);
    savedOffset = 0;
  } else if (placeholder->inModel) {
    // Saved before the reload, as the shorter list may scroll; it is restored when the gap opens
    // again.
    savedOffset = offset;
    TakePlaceholderOut();
    Reload();
  }
}

void uiShelf::TakePlaceholderOut() {
  auto& blocks = model_->blocks;
  // The remembered index is tried first and a search is the fallback. placeholderIndex itself is
  // kept, because MoveAcross reopens the gap there.
  if (placeholderIndex >= 0 && placeholderIndex < int32_t(blocks.size()) && blocks[placeholderIndex] == placeholder) {
    blocks.erase(blocks.begin() + placeholderIndex);
  } else if (const int32_t at = Find(blocks, placeholder); at >= 0) {
    blocks.erase(blocks.begin() + at);
  }
  placeholder->inModel = false;
}

// ---- Drop ---------------------------------------------------------------------------

void uiShelf::ShelfTick(uiView* view) {
  auto* shelf = static_cast<uiShelf*>(view);
  // Tick may run code that destroys the shelf; the shared token outlives it and tells whether it
  // may still be touched.
  const std::shared_ptr<bool> alive = shelf->aliveToken();
  shelf->Tick();
  if (!*alive || !shelf->dragView) return;
  const uiRoot* r = shelf->DragRoot();
  // The end of a drag is read from the root's state, so a cancelled gesture drops the block just
  // as a release does.
  if (!r || r->target != shelf->dragView || r->targetState != uiRoot::kTargetDragging) shelf->DropBlock();
}

void uiShelf::DropBlock() {
  // A hidden drag view means that nothing is lifted, so a second call does nothing.
  if (!dragView || dragView->visibility == uiView::kGone) return;
  dragView->visibility = uiView::kGone;
  PutBackLifted();
}

// Ends a lift: back into the placeholder's place, or handed to the receiver
// when it was taken off the shelf.
void uiShelf::PutBackLifted() {
  uiBlock* block = draggedBlock;
  // Fetched up front, because after the callbacks only this local is used and no member of the
  // shelf.
  uiRoot* r = DragRoot();
  if (block && placeholder->inModel) {
    const int32_t at = placeholderIndex;
    TakePlaceholderOut();
    // The pack leaves the root it had during the drag before the list takes it back.
    DetachPackFromRoot(&block->pack);
    model_->Insert(at, block);
    // The lift is cleared before the reload and the callback, so both see a shelf at rest; the
    // index was copied above because this resets it.
    ResetLift();
    Reload();
    if (OnBlockMoved) {
      auto callback = OnBlockMoved;
      callback(block);
    }
  } else if (block && crossed) {
    DetachPackFromRoot(&block->pack);
    ResetLift();
    if (OnBlockRemoved) {
      // The receiver now owns the block.
      auto callback = OnBlockRemoved;
      callback(block);
    } else {
      delete block;  // nobody takes it: it would be lost
    }
  } else {
    ResetLift();
  }
  if (r) {
    r->Layout();
    r->redraw = true;
  }
}

void uiShelf::ResetLift() {
  dragAxis = 0;
  placeholderIndex = -1;
  crossed = false;
  savedOffset = 0;
  draggedBlock = nullptr;
}

// ---- Drag view handlers ----------------------------------------------------------------

void uiShelf::DragViewLayout(uiView* view) {
  auto* dv = static_cast<DragView*>(view);
  uiShelf* shelf = dv->shelf;
  if (!shelf || !shelf->draggedBlock || !dv->pack()) return;
  uiPack& blockPack = shelf->draggedBlock->pack;
  // The list no longer places the lifted block, so its pack follows the drag view each time that
  // view is laid out.
  blockPack.originX = dv->pack()->originX + dv->frame.left;
  blockPack.originY = dv->pack()->originY + dv->frame.top;
  blockPack.Layout();
}

void uiShelf::DragViewDraw(uiView* view, Canvas* canvas) {
  auto* dv = static_cast<DragView*>(view);
  uiShelf* shelf = dv->shelf;
  if (!shelf || !shelf->draggedBlock) return;
  if (uiPack* p = dv->pack()) {
    canvas->Save();
    // The block's origin already includes that of the drag view's pack; without this shift it
    // would count twice.
    canvas->Translate(-p->originX, -p->originY);
    shelf->draggedBlock->pack.Draw(canvas);
    canvas->Restore();
  }
  // The same condition by which PutBackLifted gives the block away, so the tint shows what a drop
  // would do now.
  const bool removing = shelf->crossed && !shelf->placeholder->inModel;
  canvas->SetFillColor(removing ? kRemoveTint : kKeepTint);
  canvas->DrawRect(dv->frame, Canvas::kShapeFill);
}

void uiShelf::DragViewDrag(uiView* view, unsigned, const uiDragData& data) {
  auto* dv = static_cast<DragView*>(view);
  // The link is null once the shelf is gone, and a late drag then does nothing.
  if (dv->shelf) dv->shelf->DragBlock(data);
}

}  // namespace Velmar
