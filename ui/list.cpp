/*
 * Scrolls a long column or row of packs borrowed from a model, holding packs just for the rows
 * that cross the viewport, plus one extra pack for a pull area or a wrapped-around page. Layout
 * measures the rows through Rebuild; wheel, drag and tween steps then all end in ScrollTo, which
 * resolves the position, swaps packs with the model and stores the new state. rawOffset is the
 * position asked for after limits, offset the damped one that is drawn, and both are equal inside
 * the content. Tick runs pending reloads, tweens, idle snapping and the rows' own ticks. Callbacks
 * can destroy or change the list, so code that runs one checks the alive token or works from
 * copies.
 */
#include "ui/list.h"

#include <cmath>

#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/easing.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// Moves no larger than this count as standing still: ScrollTo skips them unless forced, and
// AnimateScrollTo starts no tween for them.
constexpr float kMoveEpsilon = 1e-6f;
constexpr float kFlingSpeedMmPerMs = 0.6f;  // units per millisecond, release speed cap
constexpr float kDragTravelMs = 800;        // coasting after a drag
constexpr float kWheelTravelMs = 1600;      // coasting after a wheel step
constexpr float kWheelStepMm = 30;
constexpr int64_t kBarLingerMs = 500;
constexpr float kMinBarLengthMm = 3;
constexpr float kSnapDistanceMm = 60;
constexpr float kSnapSeconds = 0.5f;

bool Holds(const RectF& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// An inverted rectangle counts as empty too, not just one with zero extent.
bool IsEmpty(const RectF& r) { return r.right <= r.left || r.bottom <= r.top; }

// Pull area limits and sizes: 0 or less means the viewport's length.
float OrViewport(float value, float viewport) { return value > 0 ? value : viewport; }

}  // namespace

// Paint and tap are replaced on reuse, so a spare pack does not keep the previous row's handlers.
// The double-tap handler is set on new packs alone, so one spare pool should serve callers that
// pass the same swallowDoubleTaps.
uiPack* TakeRowPack(std::vector<uiPack*>& spare, std::function<void(uiView*, Canvas*)> paint, uiView::PointHandler tap,
                    bool swallowDoubleTaps) {
  uiPack* pack = nullptr;
  if (!spare.empty()) {
    pack = spare.back();
    spare.pop_back();
  } else {
    pack = new uiPack();
    if (swallowDoubleTaps) pack->rootGroup().OnDoubleClick = NoOperation<float, float>;
  }
  pack->rootGroup().OnDraw = std::move(paint);
  pack->rootGroup().OnClick = std::move(tap);
  return pack;
}

// Order matters: the gesture ends and the views are forgotten while the pack still has its root,
// and the root link is cut last. A pack without a root is left as it is, so a second call does
// nothing.
void DetachPackFromRoot(uiPack* itemPack) {
  uiRoot* r = itemPack->root();
  if (!r) return;
  if (r->target && r->target->pack() == itemPack) r->EndGesture(nullptr);
  r->ForgetView(&itemPack->rootGroup());
  for (const auto& [id, view] : itemPack->views()) r->ForgetView(view);
  itemPack->setRoot(nullptr);
}

// ---- Pull areas -------------------------------------------------------------------

uiHeadTail::uiHeadTail()
    : OnIdle(&uiHeadTail::HoldThenClose),
      OnRelease(&uiHeadTail::SpringBack),
      OnWheel(&uiHeadTail::SpringBack),
      Damping(&uiHeadTail::OutCubicDamping) {}

// Goes back to the nearer end of the content, and does nothing when the list is already within it.
void uiHeadTail::SpringBack(uiList* list, uiHeadTail*, ScrollDir) {
  if (list->offset < 0) {
    list->AnimateScrollTo(0, kSnapSeconds);
  } else if (list->offset > list->MaxOffset()) {
    list->AnimateScrollTo(list->MaxOffset(), kSnapSeconds);
  }
}

// Runs from TickIdle while the area is pulled. A pull held at its limit stays open for holdTime
// milliseconds, while a shorter pull closes at once: with a limit of 120, a pull of 119.7 waits
// and one of 90 does not.
void uiHeadTail::HoldThenClose(uiList* list, uiHeadTail* area) {
  const float maxOffset = list->MaxOffset();
  const bool isHead = area == list->head.get();
  const bool rests = isHead ? list->offset < 0 : list->offset > maxOffset;
  if (!rests) return;
  if (area->holdTime > 0) {
    const float limit = OrViewport(area->limit, list->MainLength());
    // Measured on rawOffset, because ResolveOffset clamps that to the limit, while the damped
    // offset may stop well short of it.
    const float pull = isHead ? -list->rawOffset : list->rawOffset - maxOffset;
    if (std::fabs(pull - limit) <= 0.5f) {
      // This value means hold without a time limit.
      if (area->holdTime == 0x7fffffff) return;
      // ScrollTo renews lastMoveTime on each accepted move, so the hold counts from the last
      // movement.
      if (NowMilliseconds() - list->lastMoveTime < area->holdTime) return;
    }
  }
  SpringBack(list, area, ScrollDir::kNone);
}

float uiHeadTail::OutCubicDamping(uiList* list, uiHeadTail* area, float pull) {
  const float limit = OrViewport(area->limit, list->MainLength());
  // Without a size the area opens to a third of the limit: a limit of 300 gives an extent of 100,
  // so the content travels less than the finger.
  const float extent = area->size > 0 ? area->size : limit / 3;
  return EaseOutCubic(pull, 0, extent, limit);
}

float uiHeadTail::IdentityDamping(uiList*, uiHeadTail*, float pull) { return pull; }

// A fling decides by its direction: backward opens the head and closes the tail, forward the
// reverse. Without one, the area opens if the pull was not shrinking and is long enough.
void uiHeadTail::SnapOpenOrClose(uiList* list, uiHeadTail* area, ScrollDir dir) {
  const float maxOffset = list->MaxOffset();
  const float limit = OrViewport(area->limit, list->MainLength());
  const bool isHead = area == list->head.get();
  const float open = isHead ? -limit : maxOffset + limit;
  const float closed = isHead ? 0 : maxOffset;
  bool opens = false;
  if (dir == ScrollDir::kBackward) {
    opens = isHead;
  } else if (dir == ScrollDir::kForward) {
    opens = !isHead;
  } else {
    const bool wentBack =
        isHead ? list->rawOffset > list->previousRawOffset : list->rawOffset < list->previousRawOffset;
    const float pull = isHead ? -list->rawOffset : list->rawOffset - maxOffset;
    // Either length is enough. With a limit of 900 and a scale of 0.25, a third is 300 and the
    // snap distance 60 / 0.25 = 240, so a pull of 250 opens.
    opens = !wentBack && (pull >= limit / 3 || pull >= kSnapDistanceMm / list->RootScale());
  }
  list->AnimateScrollTo(opens ? open : closed, kSnapSeconds);
}

// ---- Construction -------------------------------------------------------------------

uiList::uiList() {
  // These are static functions that cast the view back to uiList. Clearing OnMouseWheel or OnDrag
  // turns that input off, as HasWheelHandler and DragAxes test them.
  OnDraw = &uiList::DrawHandler;
  OnMouseWheel = &uiList::WheelHandler;
  OnDrag = &uiList::DragHandler;
  OnTick = &uiList::TickHandler;
  OnLayout = &uiList::LayoutHandler;
}

uiList::~uiList() {
  // Shown packs go back through model->Recycle, so a model that is still set must be alive when
  // the list is destroyed.
  if (model) RecycleItems();
  for (uiView* v : retiredViews) uiPack::DestroyDetached(v);
  retiredViews.clear();
  // Pull areas may outlive the list in their owner's hands: leave them no
  // host that could be gone by then.
  if (head) DetachPackFromRoot(head.get());
  if (tail) DetachPackFromRoot(tail.get());
}

// ---- View slots -------------------------------------------------------------------

bool uiList::Animating() const {
  // A paused tween counts as stopped even before its duration is over, and a repeating one runs
  // until it is paused or dropped.
  return tween && !tween->paused && (tween->repeatMode != 0 || tween->elapsedS < tween->durationS);
}

bool uiList::IsHitContainer() const { return !Animating() && IsActive(); }

// The point comes in the coordinates of the list's own pack, while item packs carry host-window
// origins, so the pack's origin is added first: with an origin of (10, 20), the point (5, 5) is
// tested as (15, 25). Rows are asked before the extra pack, and the list itself last.
uiView* uiList::HitTest(float x, float y, std::function<bool(uiView*)> accept) {
  if (!Holds(frame, x, y) || !IsActive()) return nullptr;
  const float hx = x + pack()->originX;
  const float hy = y + pack()->originY;
  for (uiPack* item : items) {
    if (uiView* hit = item->HitTest(hx, hy, accept)) return hit;
  }
  if (extraPack) {
    if (uiView* hit = extraPack->HitTest(hx, hy, accept)) return hit;
  }
  return accept(this) ? this : nullptr;
}

// A list whose content fits and that has no pull area reports no wheel handler, since it has
// nowhere to move.
bool uiList::HasWheelHandler() const {
  return IsActive() && OnMouseWheel && (head || tail || contentLength > MainLength());
}

int32_t uiList::DragAxes() const {
  if (!IsActive() || !OnDrag || !(head || tail || contentLength > MainLength())) return 0;
  // 1 stands for vertical dragging and 2 for horizontal; orientation 0 scrolls vertically.
  return orientation == 0 ? 1 : 2;
}

float uiList::MainLength() const { return orientation == 0 ? frame.bottom - frame.top : frame.right - frame.left; }

float uiList::CrossLength() const { return orientation == 0 ? frame.right - frame.left : frame.bottom - frame.top; }

// Wrapping needs two pages: with one, the first and the last page would be the same index.
bool uiList::CircularPages() const { return paged && circular && itemOffsets.size() >= 2; }

// ---- Model and measuring ----------------------------------------------------------

void uiList::SetModel(uiListModel* newModel) {
  // Must come before the model changes, so that the shown packs return to the model that supplied
  // them.
  ClearItems();
  rawOffset = previousRawOffset = offset = previousOffset = 0;
  model = newModel;
  Rebuild();
  if (uiRoot* r = root()) r->redraw = true;
}

// Once laid out, an unpaged list keeps rawOffset and is clamped if the content became shorter. A
// paged list returns to page 0, because RecycleItems resets firstIndex.
void uiList::Reload() {
  ClearItems();
  Rebuild();
  if (uiRoot* r = root()) r->redraw = true;
}

void uiList::ClearItems() {
  RecycleItems();
  // A non-empty frame cannot match a zero viewport, so the next Rebuild is bound to measure again.
  viewportWidth = viewportHeight = contentLength = 0;
  if (uiRoot* r = root()) r->redraw = true;
}

// Owner and root links are cut before Recycle, because from then on the pack belongs to the model
// again.
void uiList::GiveBack(uint32_t index, uiPack* itemPack) {
  itemPack->setOwner(nullptr);
  DetachPackFromRoot(itemPack);
  if (model) model->Recycle(index, itemPack);
}

void uiList::RecycleItems() {
  // The rows are taken out of items first, so code reached through Recycle finds an empty list and
  // not packs already given back.
  const std::vector<uiPack*> shown = std::move(items);
  items.clear();
  for (size_t i = 0; i < shown.size(); ++i) GiveBack(firstIndex + uint32_t(i), shown[i]);
  // The extra pack can be a pull area, which the list holds itself and must not hand to the model;
  // only a wrapped page goes back.
  if (extraPack && extraPack != head.get() && extraPack != tail.get() && model) {
    const uint32_t count = model->Count();
    if (count > 0) GiveBack(extraIsFirstPage ? 0 : count - 1, extraPack);
  }
  firstIndex = 0;
  extraPack = nullptr;
}

// Stores where each row starts and the total length: rows of 40, 60 and 50 give offsets 0, 40 and
// 100 and a length of 150. The model must be set. A running tween is dropped, since its goal was
// based on the old lengths.
void uiList::Measure() {
  tween.reset();
  const float mainLength = MainLength();
  contentLength = 0;
  itemOffsets.clear();
  const uint32_t count = model->Count();
  itemOffsets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    itemOffsets.push_back(contentLength);
    if (paged) {
      contentLength += mainLength;
      continue;
    }
    // The model receives the cross size filled in and the length along the axis as 0; just the
    // latter is read back.
    float width = orientation == 0 ? viewportWidth : 0;
    float height = orientation == 0 ? 0 : viewportHeight;
    model->ItemSize(i, &width, &height);
    contentLength += orientation == 0 ? height : width;
  }
  // Short content is pushed to the end: 150 of rows in a viewport of 200 shifts each offset by 50,
  // and the length becomes 200 so that the gap counts as content.
  if (!paged && alignEnd && contentLength > 0 && contentLength < mainLength) {
    const float shift = mainLength - contentLength;
    for (float& o : itemOffsets) o += shift;
    contentLength = mainLength;
  }
}

// Measures again only when a size that row positions depend on has changed, then places the rows.
// Without a model, a host or a visible frame it returns early and leaves the old measures.
void uiList::Rebuild() {
  if (!model || !Hosted() || IsEmpty(frame)) return;
  const float width = frame.right - frame.left;
  const float height = frame.bottom - frame.top;
  // The length along the scroll axis affects the offsets of just these two kinds; for others a
  // change there needs no new measuring.
  const bool fitsEnd = paged || alignEnd;
  bool measure = itemOffsets.empty();
  if (orientation == 0) {
    measure = measure || width != viewportWidth || (fitsEnd && height != viewportHeight);
  } else {
    measure = measure || height != viewportHeight || (fitsEnd && width != viewportWidth);
  }
  viewportWidth = width;
  viewportHeight = height;
  float target = rawOffset;
  if (measure) {
    Measure();
    // Before the first layout completes, an end-aligned list opens at its end; later it keeps its
    // position.
    if (!paged && alignEnd && contentLength > 0 && !laidOut) {
      target = contentLength - MainLength();
    } else if (paged) {
      // Page starts move with the viewport, so the position follows the page index: page 2 starts
      // at 800 when pages are 400 long and at 1000 when they are 500.
      target = firstIndex < itemOffsets.size() ? itemOffsets[firstIndex] : 0;
    }
  }
  // Forced, because rows need placing in the new frame even when the offset is unchanged.
  ScrollTo(target, true);
}

// ---- Moving -------------------------------------------------------------------------

std::pair<float, float> uiList::ResolveOffset(float p) const {
  // The result is the raw position, then the effective one. Without a pull area, a position past
  // an end is clamped to that end.
  const float mainLength = MainLength();
  const float maxOffset = MaxOffset();
  if (CircularPages()) {
    // Three pages of 400 give a length of 1200: -400 becomes 800 and 1200 becomes 0. Positions
    // between -400 and 0 stay negative, and PlaceExtra fills the gap with the last page.
    if (p <= -mainLength) return {contentLength - mainLength, contentLength - mainLength};
    if (p >= contentLength) return {0.f, 0.f};
    return {p, p};
  }
  if (p < 0) {
    if (!head) return {0.f, 0.f};
    // Clamping comes before damping, so rawOffset cannot go past the limit however far the finger
    // travels.
    p = std::max(p, -OrViewport(head->limit, mainLength));
    if (!head->Damping) return {p, p};
    uiList* self = const_cast<uiList*>(this);  // the damping callback takes the list
    // Damping works on a positive pull for both ends, so the head's value is negated on the way in
    // and out.
    return {p, -head->Damping(self, head.get(), -p)};
  }
  if (p > maxOffset) {
    if (!tail) return {maxOffset, maxOffset};
    p = std::min(p, maxOffset + OrViewport(tail->limit, mainLength));
    if (!tail->Damping) return {p, p};
    uiList* self = const_cast<uiList*>(this);
    return {p, maxOffset + tail->Damping(self, tail.get(), p - maxOffset)};
  }
  return {p, p};
}

// Places a shown pack at a position along the axis from the list's start.
void uiList::PlacePack(uiPack* itemPack, float position, float extent) {
  const bool vertical = orientation == 0;
  itemPack->originX = frame.left + pack()->originX + (vertical ? 0 : position);
  itemPack->originY = frame.top + pack()->originY + (vertical ? position : 0);
  itemPack->setOwner(this);
  if (!itemPack->root()) itemPack->setRoot(root());
  const RectF rf = vertical ? RectF{0, 0, CrossLength(), extent} : RectF{0, 0, extent, CrossLength()};
  // A pack that merely moved keeps its size and skips the full layout.
  if (itemPack->rootGroup().frame.NotEqual(rf)) {
    itemPack->rootGroup().frame = rf;
    itemPack->Layout();
  } else {
    // Forms inside follow their pack's new origin through their layout hook.
    itemPack->rootGroup().NotifyLayoutRecursive();
  }
}

// Shows the pull area or, circular, the wrapped-around page; returns it.
uiPack* uiList::PlaceExtra(float effective, std::vector<bool>& takenOld, bool& isFirstPage) {
  const float mainLength = MainLength();
  const float maxOffset = MaxOffset();
  if (!CircularPages()) {
    uiHeadTail* area = nullptr;
    float position = 0, extent = 0;
    if (head && effective < 0) {
      area = head.get();
      extent = OrViewport(head->size, mainLength);
      // The head hangs above the first row: with a size of 100 and an offset of -30 it starts at
      // -70 and shows its last 30.
      position = -extent - effective;
    } else if (tail && effective > maxOffset) {
      area = tail.get();
      extent = OrViewport(tail->size, mainLength);
      position = mainLength - (effective - maxOffset);
    }
    if (area) PlacePack(area, position, extent);
    return area;
  }
  const uint32_t count = uint32_t(itemOffsets.size());
  float position = 0;
  // With three pages of 400, an offset of 900 puts the first page at 1200 - 900 = 300, and an
  // offset of -100 puts the last page at -300.
  if (effective > contentLength - mainLength) {
    isFirstPage = true;
    position = contentLength - effective;
  } else if (effective < 0) {
    isFirstPage = false;
    position = -mainLength - effective;
  } else {
    return nullptr;
  }
  uiPack* page = nullptr;
  const bool oldIsPage = extraPack && extraPack != head.get() && extraPack != tail.get();
  if (oldIsPage && extraIsFirstPage == isFirstPage) {
    page = extraPack;
    // Marks the old page as reused, so that ScrollTo does not give it back to the model.
    takenOld.back() = true;
  } else {
    page = model->ItemPack(isFirstPage ? 0 : count - 1);
  }
  if (page) PlacePack(page, position, mainLength);
  return page;
}

// Reuses packs already on show, asks the model for the missing ones, returns the rest and then
// stores the new state. Both callbacks receive the position as asked, before any clamping.
void uiList::ScrollTo(float position, bool force) {
  if (!model || !Hosted()) return;
  const auto [raw, effective] = ResolveOffset(position);
  if (!force && std::fabs(raw - rawOffset) <= kMoveEpsilon) return;
  // OnScroll may destroy the list; the shared token outlives it and tells whether members may
  // still be touched.
  const std::shared_ptr<bool> alive = aliveToken();
  if (OnScroll) {
    auto callback = OnScroll;
    callback(this, position);
    if (!*alive) return;
  }
  const float mainLength = MainLength();
  const uint32_t count = uint32_t(itemOffsets.size());
  uint32_t first = 0;
  if (count > 0) {
    // Finds the first row that starts beyond the offset; the one before it covers the viewport's
    // start. With offsets 0, 40 and 100, an offset of 50 gives row 1. A negative offset gives row
    // 0.
    const auto it = std::upper_bound(itemOffsets.begin(), itemOffsets.end(), effective);
    first = it == itemOffsets.begin() ? 0 : uint32_t(it - itemOffsets.begin() - 1);
  }

  // One flag per old item, and a last one for the old extra pack.
  std::vector<bool> takenOld(items.size() + 1, false);
  bool isFirstPage = extraIsFirstPage;
  uiPack* extra = PlaceExtra(effective, takenOld, isFirstPage);

  std::vector<uiPack*> shown;
  for (uint32_t i = first; i < count; ++i) {
    const float start = itemOffsets[i] - effective;
    if (start >= mainLength) break;
    const float end = (i + 1 < count ? itemOffsets[i + 1] : contentLength) - effective;
    uiPack* itemPack = nullptr;
    if (i >= firstIndex && i - firstIndex < items.size()) {
      itemPack = items[i - firstIndex];
      takenOld[i - firstIndex] = true;
    } else {
      // New packs are fetched before old ones go back, so when a page changes between extra and
      // row the model can have two packs out for one index.
      itemPack = model->ItemPack(i);
    }
    // Stops instead of skipping, because items must stay contiguous: a row's index is firstIndex
    // plus its place in items.
    if (!itemPack) break;
    PlacePack(itemPack, start, end - start);
    shown.push_back(itemPack);
  }

  // Uses the old firstIndex, so this must run before the new state is stored below.
  for (size_t j = 0; j < items.size(); ++j) {
    if (!takenOld[j]) GiveBack(firstIndex + uint32_t(j), items[j]);
  }
  const bool oldIsPage = extraPack && extraPack != head.get() && extraPack != tail.get();
  if (oldIsPage && !takenOld.back() && count > 0) GiveBack(extraIsFirstPage ? 0 : count - 1, extraPack);

  items = std::move(shown);
  firstIndex = first;
  extraPack = extra;
  extraIsFirstPage = isFirstPage;
  // The previous values let SnapOpenOrClose and SnapToPage tell which way the list last moved.
  previousRawOffset = rawOffset;
  rawOffset = raw;
  previousOffset = offset;
  offset = effective;
  lastMoveTime = NowMilliseconds();
  if (uiRoot* r = root()) r->redraw = true;
  // Runs after all state is stored, and no member is touched afterwards.
  if (OnScrolled) {
    auto callback = OnScrolled;
    callback(this, position);
  }
}

// Runs in raw coordinates and replaces a running tween. When the list is already at the target it
// returns false and leaves the current tween alone.
bool uiList::AnimateScrollTo(float target, float seconds) {
  if (std::fabs(target - rawOffset) <= kMoveEpsilon) return false;
  tween.reset();
  auto next = std::make_shared<uiTween>();
  uiTween* t = next.get();
  // The tween is captured as a plain pointer; a shared one would make the tween own itself and
  // never be freed.
  next->Start(rawOffset, target, seconds, EaseOutCubic, [this, t](float value) {
    // The curve's last value may miss the goal by a rounding step.
    const float asked = t->elapsedS >= t->durationS ? t->to : value;
    ScrollTo(asked, false);
    // Clamped at an end, or wrapped round a circular list: stop here.
    if (std::fabs(rawOffset - asked) > kMoveEpsilon) t->paused = true;
  });
  tween = std::move(next);
  tweenStart = NowMilliseconds();
  if (uiRoot* r = root()) r->redraw = true;
  return true;
}

// Without a direction, the last movement decides. A forward move turns the page after a third of
// it or the snap distance, whichever is shorter: with pages of 900 and a snap distance of 240, an
// offset of 250 goes on to 900.
void uiList::SnapToPage(ScrollDir dir) {
  if (!paged || items.empty() || !Hosted()) return;
  const float mainLength = MainLength();
  float page = firstIndex < itemOffsets.size() ? itemOffsets[firstIndex] : 0;
  // Left of page 0 the visible page is the wrapped last one, which starts one viewport before 0.
  if (CircularPages() && offset < 0) page -= mainLength;
  const float snapPx = kSnapDistanceMm / RootScale();
  float goal = page;
  if (dir == ScrollDir::kForward) {
    goal = page + mainLength;
  } else if (dir == ScrollDir::kNone) {
    if (std::fabs(offset - page) <= kMoveEpsilon) return;
    if (offset > previousOffset) {
      const bool far = offset - page >= mainLength / 3 || offset - page >= snapPx;
      goal = far ? page + mainLength : page;
    } else {
      // Moving back, this is the distance already left behind the next page. With pages of 900 and
      // a snap distance of 240, an offset of 700 leaves 200 and returns to 900, while 600 leaves
      // 300 and goes on to 0.
      const float left = page + mainLength - offset;
      goal = left < mainLength / 3 && left < snapPx ? page + mainLength : page;
    }
  }
  AnimateScrollTo(goal, kSnapSeconds);
}

// ---- Tick --------------------------------------------------------------------------

void uiList::TickHandler(uiView* view) { static_cast<uiList*>(view)->Tick(); }

void uiList::Tick() {
  uiRoot* r = root();
  if (reloadPending) {
    // Cleared first, so a reload requested during this one is kept for the next tick.
    reloadPending = false;
    Reload();
    for (uiView* v : retiredViews) uiPack::DestroyDetached(v);
    retiredViews.clear();
    if (OnReloaded) {
      // Called once: the member is emptied before the call, so the callback can set a new one for
      // a later reload.
      auto callback = std::move(OnReloaded);
      OnReloaded = nullptr;
      callback(this);
    }
    return;
  }
  const bool pressed = IsPressed();
  // Pressing the list stops its coasting.
  if (pressed) tween.reset();
  if (tween) {
    if (tween->IsDone()) {
      tween.reset();
      if (r) r->redraw = true;
    } else {
      const int64_t now = NowMilliseconds();
      // ScrollTo runs inside Step and its callbacks may drop or replace the tween; this reference
      // keeps the running one alive until Step returns.
      const std::shared_ptr<uiTween> running = tween;
      const std::shared_ptr<bool> alive = aliveToken();
      // tweenStart moves to now after each step, so Step receives the time since the previous tick
      // and not since the start.
      running->Step(float(now - tweenStart) / 1000.f);
      if (!*alive) return;
      tweenStart = now;
    }
  }
  // Tests tween again, so idle handling starts in the same tick in which a finished tween is
  // dropped.
  if (!tween && !pressed) TickIdle();
  if (IsScrollBarVisible() != barShown) {
    barShown = !barShown;
    if (uiRoot* rr = root()) rr->redraw = true;
  }
  TickPacks();
}

// At most one branch acts: wrapping comes before pull areas, and a pulled area with an idle
// handler comes before page snapping.
void uiList::TickIdle() {
  const float maxOffset = MaxOffset();
  if (CircularPages()) {
    SnapToPage(ScrollDir::kNone);
  } else if (head && head->OnIdle && offset < 0) {
    auto callback = head->OnIdle;
    callback(this, head.get());
  } else if (tail && tail->OnIdle && offset > maxOffset) {
    auto callback = tail->OnIdle;
    callback(this, tail.get());
  } else if (paged) {
    SnapToPage(ScrollDir::kNone);
  }
}

// A row's tick may scroll or reload the list: every pack is checked to be
// still shown before it ticks.
void uiList::TickPacks() {
  const std::shared_ptr<bool> alive = aliveToken();
  std::vector<uiPack*> packs;
  if (extraPack) packs.push_back(extraPack);
  packs.insert(packs.end(), items.begin(), items.end());
  for (uiPack* p : packs) {
    // Compares pointers only, so a pack dropped by an earlier row's tick is never dereferenced.
    const bool shown = p == extraPack || std::find(items.begin(), items.end(), p) != items.end();
    if (!shown) continue;
    p->TickView(&p->rootGroup());
    if (!*alive) return;
  }
}

// ---- Wheel and drag -------------------------------------------------------------------

void uiList::WheelHandler(uiView* view, float, float, int16_t delta) { static_cast<uiList*>(view)->Wheel(delta); }

void uiList::DragHandler(uiView* view, unsigned phase, const uiDragData& data) {
  static_cast<uiList*>(view)->Drag(phase, data);
}

void uiList::LayoutHandler(uiView* view) {
  auto* list = static_cast<uiList*>(view);
  list->Rebuild();
  // Set after Rebuild, which needs to see the first layout as not yet done to open an end-aligned
  // list at its end.
  list->laidOut = true;
}

// True means that a snap or a pull handler has taken charge of where the list settles, so Wheel
// and Drag must not start coasting.
bool uiList::HandOffRelease(ScrollDir dir, bool wheel) {
  const float maxOffset = MaxOffset();
  if (CircularPages()) {
    SnapToPage(dir);
    return true;
  }
  const auto handler = [wheel](uiHeadTail* area) -> const uiHeadTail::PullHandler& {
    return wheel ? area->OnWheel : area->OnRelease;
  };
  if (head && handler(head.get()) && offset < 0) {
    auto callback = handler(head.get());
    callback(this, head.get(), dir);
    return true;
  }
  if (tail && handler(tail.get()) && offset > maxOffset) {
    auto callback = handler(tail.get());
    callback(this, tail.get(), dir);
    return true;
  }
  if (paged) {
    SnapToPage(dir);
    return true;
  }
  return false;
}

void uiList::Wheel(int16_t delta) {
  if (items.empty() && !head && !tail) return;
  const float s = RootScale();
  // The smaller of a tenth of the viewport and 30 mm: a length of 600 at a scale of 0.25 gives
  // min(60, 120) = 60.
  const float step = std::min(MainLength() / 10, kWheelStepMm / s);
  const float maxOffset = MaxOffset();
  float target = 0;
  ScrollDir dir = ScrollDir::kForward;
  if (delta < 0) {
    target = rawOffset + step;
    // A step that would cross the end stops there, and the next one enters the pull area: with a
    // maximum of 500, a step of 60 from 480 lands on 500.
    if (rawOffset < maxOffset && target > maxOffset) target = maxOffset;
  } else {
    target = rawOffset - step;
    dir = ScrollDir::kBackward;
    if (rawOffset > 0 && target < 0) target = 0;
  }
  const std::shared_ptr<bool> alive = aliveToken();
  ScrollTo(target, false);
  if (!*alive) return;
  if (!HandOffRelease(dir, true)) {
    const float speed = kFlingSpeedMmPerMs / s * (dir == ScrollDir::kForward ? 1 : -1);
    const float travel = speed * kWheelTravelMs;
    const float goal = std::clamp(rawOffset + travel, 0.f, MaxOffset());
    // The time shrinks with the clamped distance. At a scale of 0.25 the travel is 2.4 * 1600 =
    // 3840; with 960 left to the end, the tween lasts 0.25 * 1.6 = 0.4 s.
    AnimateScrollTo(goal, std::fabs((goal - rawOffset) / travel) * 1.6f);
  }
  lastInputTime = NowMilliseconds();
}

void uiList::Drag(unsigned phase, const uiDragData& data) {
  if (!Hosted() || (items.empty() && !head && !tail)) return;
  const float delta = orientation == 1 ? data.current.x - data.previous.x : data.current.y - data.previous.y;
  const std::shared_ptr<bool> alive = aliveToken();
  // Content follows the finger, so the offset moves against it. Adding to rawOffset and not to the
  // damped offset keeps damping from being applied twice.
  ScrollTo(rawOffset - delta, false);
  if (!*alive) return;
  if (phase == 2) {
    const float u = -(orientation == 1 ? data.xVelocity : data.yVelocity);
    const float vmax = kFlingSpeedMmPerMs / RootScale();
    float v = 0;
    ScrollDir dir = ScrollDir::kNone;
    // A release slower than the cap is no fling: v stays 0 and the direction is kNone, which
    // leaves the choice to snapping by distance.
    if (std::fabs(u) >= vmax) {
      v = std::clamp(u, -vmax, vmax);
      dir = v > 0 ? ScrollDir::kForward : ScrollDir::kBackward;
    }
    if (!HandOffRelease(dir, false) && std::fabs(v) > 0) {
      const float travel = v * kDragTravelMs;
      const float goal = std::clamp(rawOffset + travel, 0.f, MaxOffset());
      // At a scale of 0.25 a fling covers 2.4 * 800 = 1920 in 2 s; with 480 left to the end it
      // lasts 0.25 * 2 = 0.5 s.
      AnimateScrollTo(goal, std::fabs((goal - rawOffset) / travel) * (std::fabs(v / vmax) * 1.5f + 0.5f));
    }
    if (!*alive) return;
  }
  lastInputTime = NowMilliseconds();
}

// ---- Drawing ----------------------------------------------------------------------------

bool uiList::IsScrollBarVisible() const {
  const bool noColor = barColor.r == 0 && barColor.g == 0 && barColor.b == 0 && barColor.a == 0;
  if (noColor || barWidth <= 0 || !Hosted()) return false;
  if (!(contentLength > MainLength() || head || tail)) return false;
  const uiRoot* r = root();
  if (r->target == this && r->targetState == uiRoot::kTargetDragging) return true;
  if (Animating()) return true;
  const int64_t now = NowMilliseconds();
  // tweenStart is renewed by each tween step, so the bar lingers for half a second after the last
  // movement or input.
  return now - tweenStart <= kBarLingerMs || now - lastInputTime <= kBarLingerMs;
}

void uiList::DrawHandler(uiView* view, Canvas* canvas) { static_cast<uiList*>(view)->Draw(canvas); }

void uiList::Draw(Canvas* canvas) {
  if (IsEmpty(frame)) return;
  if (OnPreDraw) {
    auto callback = OnPreDraw;
    callback(this, canvas);
  }
  if ((!items.empty() || extraPack) && pack()) {
    canvas->Save();
    // Item packs carry host-window origins.
    canvas->Translate(-pack()->originX, -pack()->originY);
    // A row's painter may lay the root out (a slider fits itself on its first
    // paint), which may rebuild this list: draw from a copy.
    uiPack* const extra = extraPack;
    const std::vector<uiPack*> shown = items;
    if (extra) extra->Draw(canvas);
    for (uiPack* item : shown) item->Draw(canvas);
    canvas->Restore();
  }
  // Remembered so that Tick can ask for a redraw when the bar has to appear or vanish.
  barShown = IsScrollBarVisible();
  if (barShown) DrawBar(canvas);
  if (OnPostDraw) {
    auto callback = OnPostDraw;
    callback(this, canvas);
  }
}

void uiList::DrawBar(Canvas* canvas) {
  const float mainLength = MainLength();
  const float maxOffset = MaxOffset();
  // Start and end of the bar as fractions of the viewport. Content of 2000 in a viewport of 500 at
  // offset 500 gives 0.25 to 0.5.
  float a = 0, b = 0;
  if (CircularPages() && extraPack && (offset < 0 || offset > maxOffset)) {
    if (contentLength <= 0) {
      a = 0;
      b = 1;
    } else if (offset < 0) {
      // On the wrapped page the bar covers just the visible part of the first page: offset -100
      // with pages of 400 and a length of 1200 gives 0 to 0.25.
      b = (offset + mainLength) / contentLength;
    } else {
      a = 1 - (mainLength - offset + maxOffset) / contentLength;
      b = 1;
    }
  } else {
    const float extent = std::max(mainLength, contentLength);
    if (offset < 0) {
      // Overscroll lengthens the track, so the bar shrinks against its end: a viewport of 500 with
      // content of 2000 pulled by 500 gives 500 / 2500 = 0.2.
      b = mainLength / (extent - offset);
    } else if (offset > maxOffset) {
      a = 1 - mainLength / (extent + offset - maxOffset);
      b = 1;
    } else if (contentLength > 0) {
      a = offset / contentLength;
      b = a + mainLength / contentLength;
    } else {
      return;
    }
  }
  if (a == 0 && b == 0) return;
  const float s = RootScale();
  float p0 = a * mainLength, p1 = b * mainLength;
  const float minLength = kMinBarLengthMm / s;
  // A bar that is too short grows forward, then shifts back if it would leave the track.
  if (p1 - p0 < minLength) {
    p1 = p0 + minLength;
    if (p1 > mainLength) {
      p0 -= p1 - mainLength;
      p1 = mainLength;
    }
  }
  // Unit 1 is in millimetres and is divided by the scale; other units are used as they are.
  const float w = barWidthUnit == 1 ? barWidth / s : barWidth;
  const float m = barMarginUnit == 1 ? barMargin / s : barMargin;
  const float start = orientation == 0 ? frame.top : frame.left;
  p0 += start;
  p1 += start;
  // Round caps reach half the width beyond the ends.
  if (p0 < start + w / 2) {
    p1 += start + w / 2 - p0;
    p0 = start + w / 2;
  }
  // Moves both ends by the same amount, so the bar keeps its length.
  if (p1 > start + mainLength - w / 2) {
    p0 -= p1 - (start + mainLength - w / 2);
    p1 = start + mainLength - w / 2;
  }
  canvas->Save();
  canvas->SetStrokeColor(barColor);
  canvas->SetStrokeWidth(w);
  canvas->SetLineCap(Canvas::kCapRound);
  if (orientation == 0) {
    const float x = frame.right - m - w / 2;
    canvas->DrawLine(x, p0, x, p1);
  } else {
    const float y = frame.bottom - m - w / 2;
    canvas->DrawLine(p0, y, p1, y);
  }
  canvas->Restore();
}

}  // namespace Velmar
