#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "ui/group.h"

namespace Velmar {

class Canvas;
class uiRoot;

// Owns one tree of views below its embedded root group (id 0), finds them by
// id, and lays out, draws, ticks and hit-tests the tree. The UI root is a pack;
// each form carries one for its inner views. Destroying the pack destroys
// every view in it. UI thread only.
class uiPack {
 public:
  uiPack();
  virtual ~uiPack();
  uiPack(const uiPack&) = delete;
  uiPack& operator=(const uiPack&) = delete;

  // Draws the tree translated by the origin.
  virtual void Draw(Canvas* canvas);

  // Returns the view of that id (0: the root group), or null.
  uiView* FindView(uint32_t id);
  // AddChild on the root group.
  bool AddView(uiView* view);
  // Takes the view and its descendants out of the pack (OnDetach first, a
  // gesture they captured ends) and destroys them when asked. Id 0 empties
  // the whole pack. False for an unknown id.
  bool RemoveView(uint32_t id, bool destroy);
  // Sets the visibility of the view and its descendants; never lays out.
  bool SetVisibility(uint32_t id, int32_t state);
  // Moves the view to the end of its parent's children (even after a toast).
  bool BringToFront(uint32_t id);
  // Places every visible view by its anchors or its group's row or column.
  // Returns 0 when all were placed, else the id of the view that stopped the
  // run or could not be placed.
  uint32_t Layout();
  // Returns the topmost accepted view at host-window pixels (x, y).
  uiView* HitTest(float x, float y, std::function<bool(uiView*)> accept);
  // Runs the tick callbacks of the view and its descendants that are due.
  void TickView(uiView* view);

  uiRoot* root() const { return root_; }
  void setRoot(uiRoot* root) { root_ = root; }
  uiView* owner() const { return owner_; }
  void setOwner(uiView* owner) { owner_ = owner; }
  uiGroup& rootGroup() { return rootGroup_; }
  const std::unordered_map<uint32_t, uiView*>& views() const { return idMap_; }
  // Returns the root scale, 0.2 without a root.
  float Scale() const;

  float originX = 0;  // where the pack's space starts, host-window pixels
  float originY = 0;

  // Destroys a view that has left its pack together with its descendants.
  static void DestroyDetached(uiView* view);

 private:
  struct LayoutRun;
  friend class uiGroup;
  uint32_t SolveGroup(uiGroup* group, LayoutRun& run);
  uint32_t SolveAnchoredChild(uiView* child, LayoutRun& run);
  uint32_t ResolveAnchor(uiView* child, int slot, LayoutRun& run, bool& stop);
  uint32_t SolveAxis(uiView* child, bool horizontal, LayoutRun& run);
  void DrawView(uiView* view, Canvas* canvas);
  void EndGestureOf(uiView* view);

  std::unordered_map<uint32_t, uiView*> idMap_;  // every view but the root group
  uiRoot* root_ = nullptr;                       // not owned
  uiView* owner_ = nullptr;                      // not owned
  uiGroup rootGroup_;
};

}  // namespace Velmar
