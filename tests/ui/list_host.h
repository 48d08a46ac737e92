#pragma once

// A host window for list and shelf tests: a root of 800 x 600 pixels at the
// default scale 0.2 (5 pixels a unit) on the manual clock, with helpers to
// place views and to drive the pointer and the 10 ms timer.

#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "ui/list.h"
#include "ui/root.h"

namespace Velmar::testui {

class ListHost {
 public:
  ListHost() { root.rootGroup().frame = RectF{0, 0, 800, 600}; }

  // Declared before the root, which reads the clock while it goes.
  ScopedManualClock clock;
  uiRoot root;

  // Anchors the view at a fixed rectangle of the root, pixels.
  static void Place(uiView* v, RectF r) {
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.left});
    v->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.top});
    v->SetTopAnchor(a);
    v->SetSize(r.right - r.left, r.bottom - r.top, 0);
  }

  // Adds the view to the root at r and lays the root out.
  template <class V>
  V* Add(V* v, RectF r) {
    Place(v, r);
    root.AddView(v);
    root.Layout();
    return v;
  }

  // Lets time pass with the host's 10 ms timer running.
  void Wait(int64_t ms) {
    for (; ms >= 10; ms -= 10) Tick(10);
    if (ms > 0) Tick(ms);
  }
  void Tick(int64_t ms) {
    clock.AdvanceMs(ms);
    root.OnTimer();
  }
  // A mouse drag: press, then one move every 10 ms by (dx, dy), then release
  // without further delay.
  void Drag(float x, float y, float dx, float dy, int moves) {
    root.OnMouseDown(x, y);
    for (int i = 1; i <= moves; ++i) {
      clock.AdvanceMs(10);
      root.OnMouseMove(x + dx * float(i), y + dy * float(i));
    }
    root.OnMouseUp(x + dx * float(moves), y + dy * float(moves));
  }
};

// A model of items with fixed extents whose packs are counted: live packs are
// those handed out and not given back.
class FixedModel : public uiListModel {
 public:
  explicit FixedModel(std::vector<float> extents) : extents_(std::move(extents)) {}
  ~FixedModel() override {
    for (uiPack* p : spare_) delete p;
  }

  uint32_t Count() override { return uint32_t(extents_.size()); }
  uiPack* ItemPack(uint32_t index) override {
    if (index >= extents_.size() || index == nullAt) return nullptr;
    ++live;
    if (spare_.empty()) return new uiPack();
    uiPack* p = spare_.back();
    spare_.pop_back();
    return p;
  }
  void Recycle(uint32_t, uiPack* pack) override {
    --live;
    spare_.push_back(pack);
  }
  void ItemSize(uint32_t index, float* width, float* height) override {
    if (index < extents_.size()) *height = extents_[index];
  }

  uint32_t nullAt = UINT32_MAX;  // ItemPack gives null for this index
  int live = 0;

 private:
  std::vector<float> extents_;
  std::vector<uiPack*> spare_;
};

}  // namespace Velmar::testui
