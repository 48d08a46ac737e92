/*
 * Keeps a group's ordered children in step with its pack's id map and finds the view under a
 * point. AddChild checks the whole incoming subtree before it links anything, then registers the
 * ids, and only then runs the OnAttach callbacks. Hit testing and collecting descendants recurse
 * through nested views.
 */
#include "ui/group.h"

#include <algorithm>
#include <unordered_set>

#include "ui/pack.h"
#include "ui/view_id_random.h"

namespace Velmar {
namespace {

bool Holds(const RectF& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Returns a random id in 1..0xFFFF that the pack does not hold yet.
uint32_t DrawFreeId(uiPack& pack) {
  // Draws again until an unused id turns up, so the pack must have one left.
  for (;;) {
    const uint32_t id = (NextViewIdRandom() + NextViewIdRandom() + 1) & 0xFFFF;
    if (id != 0 && !pack.views().count(id)) return id;
  }
}

void CallAttach(uiView* view) {
  if (!view->OnAttach) return;
  auto callback = view->OnAttach;
  callback(view);
}

}  // namespace

uiView* uiGroup::ChildAt(uint32_t index) const { return index < children_.size() ? children_[index] : nullptr; }

void uiGroup::CollectDescendants(std::vector<uiView*>& out) const {
  // A parent is listed before its own children, so AddChild runs OnAttach from the top down.
  for (uiView* child : children_) {
    out.push_back(child);
    child->CollectDescendants(out);
  }
}

uiView* uiGroup::HitTest(float x, float y, std::function<bool(uiView*)> accept) {
  if (!Holds(frame, x, y) || !IsActive()) return nullptr;
  // Later children are drawn on top, so they are asked first. A container that finds nothing does
  // not end the search; the siblings below it still get their turn.
  for (size_t i = children_.size(); i-- > 0;) {
    uiView* child = children_[i];
    if (child->IsHitContainer()) {
      if (uiView* hit = child->HitTest(x, y, accept)) return hit;
    } else if (accept(child) && Holds(child->frame, x, y) && child->IsActive()) {
      return child;
    }
  }
  return accept(this) ? this : nullptr;
}

bool uiGroup::AddChild(uiView* view) {
  uiPack* pack = pack_;
  if (!view || !pack || view->parent_ || view->pack_) return false;
  const bool needsId = view->id == kUiNoId;
  if (!needsId && (view->id == kUiRootGroupId || pack->views().count(view->id))) return false;

  std::vector<uiView*> descendants;
  view->CollectDescendants(descendants);
  std::unordered_set<uint32_t> seen;
  if (!needsId) seen.insert(view->id);
  for (const uiView* d : descendants) {
    // The seen set catches ids repeated inside the subtree, which the pack's own map cannot show
    // yet.
    if (d->pack_ || d->id == kUiRootGroupId || pack->views().count(d->id) || !seen.insert(d->id).second) {
      return false;
    }
  }
  if (needsId) {
    // Also keep clear of the descendants' ids, which enter the pack with it.
    do {
      view->id = DrawFreeId(*pack);
    } while (seen.count(view->id));
  }

  // A toast that is last stays last, and so is painted over the new view.
  if (!children_.empty() && children_.back()->id == kUiToastId) {
    children_.insert(children_.end() - 1, view);
  } else {
    children_.push_back(view);
  }
  view->parent_ = this;
  view->pack_ = pack;
  pack->idMap_[view->id] = view;
  for (uiView* d : descendants) {
    d->pack_ = pack;
    pack->idMap_[d->id] = d;
  }
  // Callbacks wait until the whole subtree is registered, so each can already look up the others
  // by id.
  CallAttach(view);
  for (uiView* d : descendants) CallAttach(d);
  return true;
}

}  // namespace Velmar
