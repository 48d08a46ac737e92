#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "s52/color.h"
#include "ui/pack.h"
#include "ui/tween.h"
#include "ui/view.h"

namespace Velmar {

class Canvas;
class uiList;

// Which way a scroll goes: forward towards larger offsets (the content moves
// up or left), backward towards smaller ones.
enum class ScrollDir : int32_t { kNone = 0, kForward = 1, kBackward = 2 };

// What a list shows: a count of items, a pack for each item on demand and the
// extent of each along the list's axis. The model keeps ownership of the packs
// it hands out; the list gives every pack back through Recycle once it no
// longer shows it. The list does not own its model.
class uiListModel {
 public:
  virtual ~uiListModel() = default;
  virtual uint32_t Count() = 0;
  // Returns the pack showing item index, or null to stop filling the viewport.
  virtual uiPack* ItemPack(uint32_t index) = 0;
  // The list no longer shows the pack for that index.
  virtual void Recycle(uint32_t index, uiPack* pack) = 0;
  // The list presets the cross-axis value and 0 on its own axis; the model
  // writes the item's extent along the list's axis (pixels).
  virtual void ItemSize(uint32_t index, float* width, float* height) = 0;
};

// A row pack for a model that paints and taps its rows itself: one of
// `spare` (the packs the list gave back) or a new one, its root group wired to
// `paint` and `tap`. New packs swallow double taps when `swallowDoubleTaps`,
// so that a quick second tap on a row reaches nothing under the list.
uiPack* TakeRowPack(std::vector<uiPack*>& spare, std::function<void(uiView*, Canvas*)> paint, uiView::PointHandler tap,
                    bool swallowDoubleTaps);

// A pull area shown before the first or after the last item (pull to refresh).
// The owner fills its root group and may replace the four callbacks; the list
// lays the area out at its size. Made with std::make_shared and shared with
// the list.
class uiHeadTail : public uiPack {
 public:
  using PullHandler = std::function<void(uiList*, uiHeadTail*, ScrollDir)>;

  // Size and limit 0 (the viewport's length), a hold of 1000 ms, and the
  // spring-back, hold-then-close and out-cubic defaults.
  uiHeadTail();

  float size = 0;   // pixels the area takes when fully shown; 0: the viewport
  float limit = 0;  // pixels the list may be pulled beyond its end; 0: the viewport
  std::function<void(uiList*, uiHeadTail*)> OnIdle;
  PullHandler OnRelease;
  PullHandler OnWheel;
  // Maps the pull distance (pixels beyond the end, >= 0) to the distance shown.
  std::function<float(uiList*, uiHeadTail*, float)> Damping;
  int64_t holdTime = 1000;  // ms a fully opened area stays; <= 0 none, 0x7fffffff for ever

  // The defaults and two further presets.
  static void SpringBack(uiList* list, uiHeadTail* area, ScrollDir dir);
  static void HoldThenClose(uiList* list, uiHeadTail* area);
  static float OutCubicDamping(uiList* list, uiHeadTail* area, float pull);
  static float IdentityDamping(uiList* list, uiHeadTail* area, float pull);
  // Animates to fully open or closed, by the direction of the release.
  static void SnapOpenOrClose(uiList* list, uiHeadTail* area, ScrollDir dir);
};

// The toolkit's scrolling list: a vertical or horizontal strip of items that a
// model supplies as packs. Only the items inside the viewport have live packs;
// they carry absolute origins and are laid out, drawn, ticked and hit through
// the list, never as children. Scrolls by wheel and drag, coasts after a quick
// release, may be paged (snapping, optionally circular), may show pull areas
// and draws a scroll bar while it moves. Times come from NowMilliseconds.
// UI thread only.
class uiList : public uiView {
 public:
  uiList();
  // Gives the shown packs back to the model (when it is still set), deletes
  // the retired views and leaves the model to its owner.
  ~uiList() override;

  int32_t orientation = 0;  // 0 vertical, 1 horizontal
  bool paged = false;
  bool circular = false;
  bool alignEnd = false;
  std::function<void(uiView*, Canvas*)> OnPreDraw;
  std::function<void(uiView*, Canvas*)> OnPostDraw;
  int32_t barWidthUnit = 1;  // 1 units, 0 pixels
  float barWidth = 1.5f;
  int32_t barMarginUnit = 1;
  float barMargin = 1.5f;
  Color barColor{100, 100, 100, 0};  // transparent unless the owner gives alpha
  bool barShown = false;
  std::function<void(uiList*, float)> OnScroll;    // before every move, with the position asked
  std::function<void(uiList*, float)> OnScrolled;  // after every move
  bool laidOut = false;
  uiListModel* model = nullptr;  // not owned
  float rawOffset = 0;
  float previousRawOffset = 0;
  float offset = 0;  // shown, after damping
  float previousOffset = 0;
  int64_t lastInputTime = 0;
  int64_t lastMoveTime = 0;
  float viewportWidth = 0;
  float viewportHeight = 0;
  float contentLength = 0;
  std::vector<float> itemOffsets;
  std::vector<uiPack*> items;  // shown now, in index order; owned by the model
  uint32_t firstIndex = 0;
  uiPack* extraPack = nullptr;  // a pull area or, circular, the wrapped page
  bool extraIsFirstPage = false;
  int64_t tweenStart = 0;
  std::shared_ptr<uiTween> tween;
  std::shared_ptr<uiHeadTail> head;
  std::shared_ptr<uiHeadTail> tail;
  // A reload the owner asked for from inside a row's own callback: done at
  // the next tick, which then deletes the retired views and calls OnReloaded.
  bool reloadPending = false;
  std::vector<uiView*> retiredViews;  // owned until deleted
  std::function<void(uiView*)> OnReloaded;

  int32_t Type() const override { return 2; }
  bool IsHitContainer() const override;
  uiView* HitTest(float x, float y, std::function<bool(uiView*)> accept) override;
  bool HasWheelHandler() const override;
  int32_t DragAxes() const override;
  // Clears the items, rebuilds and asks for a redraw; owners call it after
  // changing the model's content.
  virtual void Reload();

  // Installs the model with every offset at 0, rebuilds and asks for a redraw.
  void SetModel(uiListModel* newModel);
  // Gives the shown packs back and forgets the measures, so the next rebuild
  // measures again.
  void ClearItems();
  // Gives every shown pack back to the model and shows none.
  void RecycleItems();
  // Measures when needed and shows the items at the current position.
  void Rebuild();
  // Returns the (raw, shown) offsets a requested position resolves to.
  std::pair<float, float> ResolveOffset(float position) const;
  // Moves to a raw position; without force, a move under 1e-6 does nothing.
  void ScrollTo(float position, bool force);
  // Animates the raw offset to target with an out-cubic curve; false when
  // already there.
  bool AnimateScrollTo(float target, float seconds);
  // Paged lists: snaps to a page start, the next one or by how far it moved.
  void SnapToPage(ScrollDir dir);
  bool IsScrollBarVisible() const;

  // Viewport length along the axis, across it, and the furthest offset
  // without pull areas.
  float MainLength() const;
  float CrossLength() const;
  float MaxOffset() const { return std::max(0.f, contentLength - MainLength()); }
  // True while a scroll animation runs.
  bool Animating() const;

  // The handlers the constructor installs.
  static void DrawHandler(uiView* view, Canvas* canvas);
  static void WheelHandler(uiView* view, float x, float y, int16_t delta);
  static void DragHandler(uiView* view, unsigned phase, const uiDragData& data);
  static void TickHandler(uiView* view);
  static void LayoutHandler(uiView* view);

 protected:
  // The list's part of a tick; subclasses that replace OnTick call it.
  void Tick();

 private:
  bool Hosted() const { return pack() && pack()->root(); }
  bool CircularPages() const;
  void Measure();
  void PlacePack(uiPack* itemPack, float position, float extent);
  void GiveBack(uint32_t index, uiPack* itemPack);
  uiPack* PlaceExtra(float effective, std::vector<bool>& takenOld, bool& isFirstPage);
  void TickIdle();
  void TickPacks();
  void Wheel(int16_t delta);
  void Drag(unsigned phase, const uiDragData& data);
  // Hands a drag's release or a wheel step to the pull area or pager; false
  // when neither took it.
  bool HandOffRelease(ScrollDir dir, bool wheel);
  void Draw(Canvas* canvas);
  void DrawBar(Canvas* canvas);
};

// Takes a pack out of its root: ends a gesture whose target lies in it, makes
// the recognisers forget its views and clears its host.
void DetachPackFromRoot(uiPack* pack);

}  // namespace Velmar
