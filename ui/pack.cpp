/*
 * Keeps a tree of views in step with an id map and runs layout, drawing, ticking and removal over
 * it. Layout works in passes: each walks the groups from the root down, resolves anchors whose
 * references are settled and turns them into edges, until the views not gone are placed, a pass
 * gains nothing or a view stops the run. Callbacks may change the tree during these walks, so they
 * run through copies, and the layout and tick walks check alive tokens before going on. Removal
 * calls OnDetach while views are still linked, then unlinks and optionally deletes them.
 */
#include "ui/pack.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// Returns whether the view survived a callback and still belongs to the pack.
bool StillIn(const std::shared_ptr<bool>& alive, const uiView* view, const uiPack* pack) {
  // The token comes first: once it is false the view is destroyed and must not be asked for its
  // pack. A view removed but still alive has a null pack and fails the second test.
  return *alive && view->pack() == pack;
}

void CallDetach(uiView* view) {
  if (!view->OnDetach) return;
  // The copy keeps the callable alive while it runs, even if the callback replaces OnDetach.
  auto callback = view->OnDetach;
  callback(view);
}

}  // namespace

// The id sets and progress flag that the passes of one layout run share.
struct uiPack::LayoutRun {
  // Views settled on both axes, plus the root group, which Layout inserts so that anchors can
  // refer to it from the first pass.
  uiIdSet placed;
  // Between passes the two axis sets hold views settled on one axis only. They let an anchor use a
  // view's left and right edges before its top and bottom are known.
  uiIdSet horzSolved;
  uiIdSet vertSolved;
  bool progress = false;
  // Read once per run, so that all lengths are converted at one scale even if a callback changes
  // the root's.
  float scale = kUiDefaultScale;
};

uiPack::uiPack() {
  rootGroup_.id = kUiRootGroupId;
  rootGroup_.pack_ = this;
  rootGroup_.frame = RectF{0, 0, 800, 600};
}

uiPack::~uiPack() {
  // The root group is in no id map, so a pointer target on it (a form's
  // inner background that swallows taps) would outlive the pack.
  if (root_ && static_cast<uiPack*>(root_) != this) EndGestureOf(&rootGroup_);
  RemoveView(kUiRootGroupId, true);
}

float uiPack::Scale() const { return root_ ? root_->scale : kUiDefaultScale; }

uiView* uiPack::FindView(uint32_t id) {
  if (id == kUiRootGroupId) return &rootGroup_;
  const auto it = idMap_.find(id);
  return it == idMap_.end() ? nullptr : it->second;
}

bool uiPack::AddView(uiView* view) { return rootGroup_.AddChild(view); }

// Must run before the view is freed or loses its pack: the root's recognizers keep plain view
// pointers between events.
void uiPack::EndGestureOf(uiView* view) {
  if (!root_) return;
  root_->EndGesture(view);
  root_->ForgetView(view);
}

void uiPack::DestroyDetached(uiView* view) {
  // Collected before the first delete, because the walk needs the whole subtree. Nothing here
  // erases ids, so the view must already be out of the map.
  std::vector<uiView*> descendants;
  view->CollectDescendants(descendants);
  for (uiView* d : descendants) delete d;
  delete view;
}

bool uiPack::RemoveView(uint32_t id, bool destroy) {
  if (id == kUiRootGroupId) {
    std::vector<uiView*> all;
    all.reserve(idMap_.size());
    for (const auto& [viewId, view] : idMap_) all.push_back(view);
    // OnDetach runs for the whole list before anything is unlinked, so a callback can still look
    // up its neighbours by id.
    for (uiView* v : all) CallDetach(v);
    for (uiView* v : all) {
      EndGestureOf(v);
      v->pack_ = nullptr;
    }
    // Only direct children lose their parent. Deeper links stay, so a subtree that is not
    // destroyed remains whole.
    for (uiView* child : rootGroup_.children_) child->parent_ = nullptr;
    rootGroup_.children_.clear();
    idMap_.clear();
    if (destroy) {
      for (uiView* v : all) delete v;
    }
    return true;
  }

  uiView* view = FindView(id);
  if (!view) return false;
  std::vector<uiView*> descendants;
  view->CollectDescendants(descendants);
  CallDetach(view);
  for (uiView* d : descendants) CallDetach(d);
  EndGestureOf(view);
  if (uiGroup* parent = view->parent_) {
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
  }
  view->parent_ = nullptr;
  view->pack_ = nullptr;
  // Descendants leave the map and the pack but keep their links to each other, so with destroy
  // false the caller gets a subtree that DestroyDetached can still walk.
  for (uiView* d : descendants) {
    EndGestureOf(d);
    d->pack_ = nullptr;
    idMap_.erase(d->id);
  }
  idMap_.erase(id);
  if (destroy) {
    for (uiView* d : descendants) delete d;
    delete view;
  }
  return true;
}

// Overwrites the descendants' own states: a child hidden separately becomes visible again when its
// parent is shown through here.
bool uiPack::SetVisibility(uint32_t id, int32_t state) {
  uiView* view = FindView(id);
  if (!view) return false;
  view->visibility = state;
  std::vector<uiView*> descendants;
  view->CollectDescendants(descendants);
  for (uiView* d : descendants) d->visibility = state;
  return true;
}

bool uiPack::BringToFront(uint32_t id) {
  if (id == kUiRootGroupId) return false;
  uiView* view = FindView(id);
  if (!view || !view->parent_) return false;
  // DrawView walks children in list order, so the last is painted over its siblings. In a row or
  // column group the move also changes which cell the view gets at the next layout.
  auto& siblings = view->parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
  siblings.push_back(view);
  return true;
}

uiView* uiPack::HitTest(float x, float y, std::function<bool(uiView*)> accept) {
  // Undoes the translation of Draw: with originX at 100, host pixel 130 is 30 in the pack's space.
  return rootGroup_.HitTest(x - originX, y - originY, std::move(accept));
}

// ---- Layout -----------------------------------------------------------------

uint32_t uiPack::Layout() {
  size_t counted = 0;
  // Gone views hear of their empty frame after the walk over the map, so that
  // their callbacks may change the tree.
  std::vector<uiView*> gone;
  auto notifyGone = [&gone] {
    // Tokens are taken for the whole list before the first callback, since that callback may
    // destroy views further on.
    std::vector<std::shared_ptr<bool>> alive;
    for (uiView* v : gone) alive.push_back(v->aliveToken());
    for (size_t i = 0; i < gone.size(); ++i) {
      if (*alive[i] && gone[i]->OnLayout) {
        auto callback = gone[i]->OnLayout;
        callback(gone[i]);
      }
    }
  };
  // Prepares the run: empties gone frames, drops the anchor results of the last run and checks
  // that each view can be placed. A row or column parent places its children itself; under layout
  // mode 0 all four anchors must exist.
  for (const auto& [id, view] : idMap_) {
    if (view->visibility == uiView::kGone) {
      view->frame = RectF{};
      gone.push_back(view);
    } else {
      ++counted;
    }
    const int32_t mode = view->parent_ ? view->parent_->layoutMode : 0;
    bool complete = mode == 1 || mode == 2;
    if (mode == 0) {
      complete =
          std::all_of(std::begin(view->anchors_), std::end(view->anchors_), [](const auto& a) { return a != nullptr; });
      for (auto& a : view->anchors_) {
        if (a) a->resolved = false;
      }
    }
    if (!complete) {
      notifyGone();
      return id;
    }
  }
  notifyGone();

  LayoutRun run;
  run.scale = Scale();
  run.placed.insert(kUiRootGroupId);
  // The root group's frame is the input of the run and is not solved, so its callback comes before
  // any child is placed.
  if (rootGroup_.OnLayout) {
    auto callback = rootGroup_.OnLayout;
    callback(&rootGroup_);
  }
  if (const uint32_t stop = SolveGroup(&rootGroup_, run)) return stop;
  for (;;) {
    // The set also contains the root group: with 3 views counted, the run is complete when its
    // size reaches 4.
    if (run.placed.size() > counted) return 0;
    // A pass without gain means the remaining views wait on each other or on something that is not
    // being placed, such as a gone view. Another pass would change nothing.
    if (!run.progress) break;
    run.progress = false;
    if (const uint32_t stop = SolveGroup(&rootGroup_, run)) return stop;
  }
  for (const auto& [id, view] : idMap_) {
    if (view->visibility != uiView::kGone && !run.placed.count(id)) return id;
  }
  return 0;
}

// Callbacks run during the passes may remove views, the group included: the
// children are walked by index and the walk ends when the group is gone.
uint32_t uiPack::SolveGroup(uiGroup* group, LayoutRun& run) {
  const std::shared_ptr<bool> alive = group->aliveToken();
  auto& children = group->children_;
  if (group->layoutMode == 1 || group->layoutMode == 2) {
    const bool row = group->layoutMode == 1;
    const size_t shown = size_t(std::count_if(children.begin(), children.end(),
                                              [](const uiView* c) { return c->visibility != uiView::kGone; }));
    // Cells are cut from the group's own frame, so a row or column waits until that frame is
    // placed.
    if (run.placed.count(group->id) && shown > 0) {
      const RectF g = group->frame;
      // Gone children take no cell: a row 300 pixels wide with 4 children, one of them gone, gives
      // three cells of 100.
      const float step = (row ? g.right - g.left : g.bottom - g.top) / float(shown);
      float at = row ? g.left : g.top;
      for (size_t i = 0; *alive && i < children.size(); ++i) {
        uiView* child = children[i];
        if (child->visibility == uiView::kGone) continue;
        // Cells are handed out in one walk, so a placed child means an earlier pass has already
        // filled the group.
        if (run.placed.count(child->id)) break;
        child->frame = row ? RectF{at, g.top, at + step, g.bottom} : RectF{g.left, at, g.right, at + step};
        at += step;
        // Recorded before the callback, after which the child may no longer exist.
        run.placed.insert(child->id);
        run.progress = true;
        if (child->OnLayout) {
          auto callback = child->OnLayout;
          callback(child);
        }
      }
    }
  } else {
    for (size_t i = 0; *alive && i < children.size(); ++i) {
      uiView* child = children[i];
      if (child->visibility == uiView::kGone || run.placed.count(child->id)) continue;
      if (const uint32_t stop = SolveAnchoredChild(child, run)) return stop;
    }
  }
  // Nested groups come after this group's children were tried, so a group placed a moment ago can
  // fill its own children in the same pass. Unplaced groups are entered too, because their
  // children may be anchored to views elsewhere.
  for (size_t i = 0; *alive && i < children.size(); ++i) {
    uiView* child = children[i];
    if (child->ChildCount() == 0 || child->Type() != 1) continue;
    if (const uint32_t stop = SolveGroup(static_cast<uiGroup*>(child), run)) return stop;
  }
  return 0;
}

uint32_t uiPack::SolveAnchoredChild(uiView* child, LayoutRun& run) {
  // Slots 0 and 1 belong to the horizontal axis, 2 and 3 to the vertical one. Slots that must wait
  // are tried again in the next pass.
  for (int slot = 0; slot < 4; ++slot) {
    bool stop = false;
    const uint32_t id = ResolveAnchor(child, slot, run, stop);
    if (stop) return id;
  }
  if (const uint32_t stop = SolveAxis(child, true, run)) return stop;
  if (const uint32_t stop = SolveAxis(child, false, run)) return stop;
  if (run.horzSolved.count(child->id) && run.vertSolved.count(child->id)) {
    // Membership in placed answers for both axes from here on, so the axis entries are dropped.
    run.horzSolved.erase(child->id);
    run.vertSolved.erase(child->id);
    run.placed.insert(child->id);
    if (child->OnLayout) {
      auto callback = child->OnLayout;
      callback(child);
    }
  }
  return 0;
}

// Resolves one anchor when what it refers to is known. Sets stop (returning
// the child's id) for an unknown reference id or anchor kind.
uint32_t uiPack::ResolveAnchor(uiView* child, int slot, LayoutRun& run, bool& stop) {
  uiAnchor* a = child->anchors_[slot].get();
  if (a->resolved) return 0;
  const bool horizontal = slot < 2;
  const uiIdSet& axisSolved = horizontal ? run.horzSolved : run.vertSolved;

  // Finds the reference point, or reports why it cannot be had yet.
  enum class Ref { kReady, kPending, kUnknown };
  auto point = [&](const uiEdgeRef& ref, float& p) {
    const uint32_t refId = ref.view ? ref.view->id : ref.id;
    uiView* target = ref.view ? ref.view : FindView(refId);
    if (!target) return Ref::kUnknown;
    // Having this one axis settled is enough. A target not settled yet only postpones the anchor,
    // whereas an unknown id stops the run.
    if (!run.placed.count(refId) && !axisSolved.count(refId)) return Ref::kPending;
    const float lead = horizontal ? target->frame.left : target->frame.top;
    const float trail = horizontal ? target->frame.right : target->frame.bottom;
    // Fraction 0 is the leading edge and 1 the trailing one: a target from 100 to 300 with
    // fraction 0.25 gives 150.
    p = lead + (trail - lead) * ref.fraction;
    return Ref::kReady;
  };

  float value = 0;
  bool known = false;
  switch (a->kind) {
    case uiAnchor::kPointOn: {
      float p = 0;
      const Ref r = point(a->first, p);
      if (r == Ref::kUnknown) {
        stop = true;
        return child->id;
      }
      known = r == Ref::kReady;
      value = p + a->offset.Pixels(run.scale);
      break;
    }
    case uiAnchor::kPointBetween:
    case uiAnchor::kShareSize: {
      float p1 = 0, p2 = 0;
      const Ref r1 = point(a->first, p1);
      const Ref r2 = point(a->second, p2);
      if (r1 == Ref::kUnknown || r2 == Ref::kUnknown) {
        stop = true;
        return child->id;
      }
      known = r1 == Ref::kReady && r2 == Ref::kReady;
      if (a->kind == uiAnchor::kPointBetween) {
        // Blend 0 is the first point and 1 the second: points 100 and 300 with blend 0.5 and an
        // offset of 10 pixels give 210.
        value = p1 + (p2 - p1) * a->blend + a->offset.Pixels(run.scale);
      } else {
        // Takes a share of the distance: points 100 and 500 with factor 0.25 give 100. A limit of
        // 0 means no limit, and the maximum is applied last, so it wins over a larger minimum.
        value = (p2 - p1) * a->factor;
        if (a->minimum.value != 0) value = std::max(value, a->minimum.Pixels(run.scale));
        if (a->maximum.value != 0) value = std::min(value, a->maximum.Pixels(run.scale));
      }
      break;
    }
    case uiAnchor::kFixedSize:
      value = a->size.Pixels(run.scale);
      known = true;
      break;
    case uiAnchor::kCallbackSize: {
      const uiView::Constraint& fn = horizontal ? child->HorzConstraint : child->VertConstraint;
      // Without a callback the anchor stays unresolved and the view unplaced.
      if (fn) {
        const uiView::Constraint callback = fn;
        known = callback(child, run.placed, run.horzSolved, run.vertSolved, value);
      }
      break;
    }
    default: stop = true; return child->id;
  }
  // While a reference is pending, the value computed above is meaningless and is dropped here.
  if (known) {
    a->value = value;
    a->resolved = true;
    run.progress = true;
  }
  return 0;
}

// Turns the two anchors of one axis into the child's edges on that axis and
// applies its clamp mode against the pack's root group.
uint32_t uiPack::SolveAxis(uiView* child, bool horizontal, LayoutRun& run) {
  uiIdSet& solved = horizontal ? run.horzSolved : run.vertSolved;
  const uiAnchor* a = child->anchors_[horizontal ? 0 : 2].get();
  const uiAnchor* b = child->anchors_[horizontal ? 1 : 3].get();
  if (!a->resolved || !b->resolved || solved.count(child->id)) return 0;
  // Two sizes leave the position open, so the run stops with this id. After the swap a is a point,
  // and b is a size or a second point.
  if (a->IsSize()) {
    if (b->IsSize()) return child->id;
    std::swap(a, b);
  }
  float lead = 0, trail = 0;
  if (b->IsSize()) {
    // The point fixes the place ownFraction along the view: a point at 100 with fraction 0.5 and
    // size 40 gives edges 80 and 120.
    lead = a->value - a->ownFraction * b->value;
    trail = lead + b->value;
  } else {
    const float span = b->ownFraction - a->ownFraction;
    // Two points tied to the same fraction of the view do not determine its extent, and the
    // division below would fail.
    if (std::fabs(span) <= 1e-6f) return child->id;
    // For example, 50 at fraction 0.5 and 110 at fraction 1 give a span of 0.5, an extent of 120
    // and edges -10 and 110.
    const float extent = (b->value - a->value) / span;
    lead = a->value - extent * a->ownFraction;
    trail = lead + extent;
  }

  const RectF& rf = rootGroup_.frame;
  const float r0 = horizontal ? rf.left : rf.top;
  const float r1 = horizontal ? rf.right : rf.bottom;
  if (child->clampMode == uiView::kClampTenUnits) {
    // Shifts the view, keeping its size, until it reaches at least m past either side of the root
    // group. At scale 0.2, m is 50 pixels: a trailing edge at 20 in a root starting at 0 moves
    // everything by 30.
    const float m = 10 / run.scale;
    if (trail - r0 < m) {
      const float d = m - (trail - r0);
      lead += d;
      trail += d;
    }
    if (r1 - lead < m) {
      const float d = m - (r1 - lead);
      lead -= d;
      trail -= d;
    }
  } else if (child->clampMode == uiView::kClampWhole) {
    // A view larger than the root group is cut to it; a smaller one is shifted with its size kept.
    // In a root from 0 to 800, edges 750 and 850 become 700 and 800.
    if (trail - lead > r1 - r0) {
      lead = r0;
      trail = r1;
    } else {
      if (trail > r1) {
        lead -= trail - r1;
        trail = r1;
      }
      if (lead < r0) {
        trail += r0 - lead;
        lead = r0;
      }
    }
  }
  if (horizontal) {
    child->frame.left = lead;
    child->frame.right = trail;
  } else {
    child->frame.top = lead;
    child->frame.bottom = trail;
  }
  solved.insert(child->id);
  return 0;
}

// ---- Drawing and ticking ------------------------------------------------------

void uiPack::Draw(Canvas* canvas) {
  canvas->Save();
  canvas->Translate(originX, originY);
  DrawView(&rootGroup_, canvas);
  canvas->Restore();
}

void uiPack::DrawView(uiView* view, Canvas* canvas) {
  canvas->Save();
  if (canvas->Target()) canvas->ClipRect(view->frame);
  // A view that is not visible skips just its own painting. Its children are still visited and go
  // by their own state, so hiding a whole branch relies on SetVisibility writing to the
  // descendants.
  if (view->visibility == uiView::kVisible && view->OnDraw) {
    auto callback = view->OnDraw;
    callback(view, canvas);
  }
  for (uint32_t i = 0; i < view->ChildCount(); ++i) {
    if (uiView* child = view->ChildAt(i)) DrawView(child, canvas);
  }
  canvas->Restore();
}

void uiPack::TickView(uiView* view) {
  if (!view) return;
  const std::shared_ptr<bool> alive = view->aliveToken();
  if (view->HasTickHandler()) {
    auto callback = view->OnTick;
    // Without a positive interval the callback runs at each call of TickView.
    if (view->tickIntervalMs <= 0) {
      callback(view);
      if (!StillIn(alive, view, this)) return;
    } else if (NowMilliseconds() - view->lastTickMs >= view->tickIntervalMs) {
      callback(view);
      if (!StillIn(alive, view, this)) return;
      // Written after the callback, so the interval counts from its end: a 500 ms tick that starts
      // at 1500 and takes 20 ms is next due at 2020. The check above keeps this from writing to a
      // destroyed view.
      view->lastTickMs = NowMilliseconds();
    }
  }
  for (uint32_t i = 0; i < view->ChildCount(); ++i) {
    uiView* child = view->ChildAt(i);
    if (!child) continue;
    TickView(child);
    // A child's callback may have removed this view as well, so it is checked again before its
    // children are read.
    if (!StillIn(alive, view, this)) return;
  }
}

}  // namespace Velmar
