#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/view.h"

namespace Velmar {

// A view with ordered children, drawn first to last and hit last to first. In
// anchor mode (0) each child places itself by its anchors; rows (1) and
// columns (2) share the group's frame out equally. The group does not own its
// children: their pack does. UI thread only.
class uiGroup : public uiView {
 public:
  int32_t layoutMode = 0;

  int32_t Type() const override { return 1; }
  uint32_t ChildCount() const override { return uint32_t(children_.size()); }
  uiView* ChildAt(uint32_t index) const override;
  void CollectDescendants(std::vector<uiView*>& out) const override;
  bool IsHitContainer() const override { return IsActive(); }
  uiView* HitTest(float x, float y, std::function<bool(uiView*)> accept) override;

  // Inserts the view as the last child (just before a toast that is last),
  // drawing a random id in 1..0xFFFF when it has none, and enters it and its
  // descendants into this group's pack; runs their OnAttach. False, with
  // nothing changed, for null, a group in no pack, a view already attached or
  // an id (its own or a descendant's) already in the pack. Never lays out.
  bool AddChild(uiView* view);

  const std::vector<uiView*>& children() const { return children_; }

 private:
  friend class uiPack;
  std::vector<uiView*> children_;  // not owned
};

}  // namespace Velmar
