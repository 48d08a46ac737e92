#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "s52/color.h"
#include "ui/anchor.h"
#include "ui/gesture_data.h"

namespace Velmar {

class Canvas;
class uiGroup;
class uiPack;
class uiRoot;

// The toolkit's shared empty handler. Installed as a callback it makes a view
// swallow that input; the drag and pinch recognisers tell it apart from a real
// handler and never capture a gesture for it.
template <class... Args>
void NoOperation(uiView*, Args...) {}

// Returns true when the callback holds exactly the shared empty handler.
template <class... Args>
bool IsNoOperation(const std::function<void(uiView*, Args...)>& callback) {
  using Fn = void (*)(uiView*, Args...);
  const Fn* fn = callback.template target<Fn>();
  return fn && *fn == &NoOperation<Args...>;
}

using uiIdSet = std::unordered_set<uint32_t>;

// One element of the retained-mode UI: a rectangle in host-window pixels, four
// anchors that tell the layout where it goes, an identity, visibility, a JSON
// property bag and the callbacks its owner installs. A view draws and reacts
// only through those callbacks. Groups hold children, packs index a tree by id
// and own its views; a view is attached while it belongs to a pack.
// UI thread only.
class uiView {
 public:
  using PointHandler = std::function<void(uiView*, float x, float y)>;

  uiView();
  // Frees the anchors and the property bag; never detaches: packs destroy
  // views after they left, owners destroy views that were never attached.
  virtual ~uiView();
  uiView(const uiView&) = delete;
  uiView& operator=(const uiView&) = delete;

  // Callbacks, each empty until the owner installs it.
  std::function<void(uiView*, Canvas*)> OnDraw;
  PointHandler OnMouseDown;
  PointHandler OnMouseUp;
  PointHandler OnMouseMove;
  std::function<void(uiView*, float x, float y, int16_t delta)> OnMouseWheel;
  PointHandler OnRightDown;
  PointHandler OnRightUp;
  PointHandler OnClick;
  PointHandler OnDoubleClick;
  PointHandler OnLongPress;
  std::function<void(uiView*, uiPoint* twoPoints)> OnTwoFingerTap;
  std::function<void(uiView*, unsigned phase, const uiDragData&)> OnDrag;
  std::function<void(uiView*, unsigned phase, const uiPinchData&)> OnPinch;
  std::function<void(uiView*)> OnTick;
  int64_t tickIntervalMs = 0;  // 0 or less: every timer tick
  std::function<void(uiView*, unsigned kind, const uiTouchMap& changed, const uiTouchMap& all)> OnTouch;
  std::function<void(uiView*)> OnLayout;
  std::function<void(uiView*)> OnAttach;
  std::function<void(uiView*)> OnDetach;
  // Size callbacks of kind-4 anchors: true with the extent in out when known.
  using Constraint = std::function<bool(uiView*, const uiIdSet& placed, const uiIdSet& horzSolved,
                                        const uiIdSet& vertSolved, float& out)>;
  Constraint HorzConstraint;
  Constraint VertConstraint;

  uint32_t id = kUiNoId;
  // Hidden keeps the view's place and its ticks; gone takes it out of the
  // layout too.
  enum Visibility : int32_t { kVisible = 0, kHidden = 1, kGone = 2 };
  // How the layout keeps a view inside the pack's root group.
  enum ClampMode : uint8_t { kClampNone = 0, kClampTenUnits = 1, kClampWhole = 2 };

  int32_t visibility = kVisible;  // a Visibility
  bool enabled = true;
  uint8_t clampMode = kClampNone;  // a ClampMode
  int32_t userValue = 0;           // never read by the toolkit
  bool clicked = false;            // set by the tap recogniser, consumed by ShowsPressed
  RectF frame;                     // pixels relative to the pack's origin
  int64_t lastTickMs = 0;

  // Virtual operations; groups, forms and lists override them.
  virtual int32_t Type() const { return 0; }
  // True when enabled, visible, with a non-empty frame, in a pack with a root.
  virtual bool IsActive() const;
  virtual uint32_t ChildCount() const { return 0; }
  virtual uiView* ChildAt(uint32_t index) const { return nullptr; }
  // Appends every descendant, pre-order.
  virtual void CollectDescendants(std::vector<uiView*>& out) const {}
  virtual bool IsHitContainer() const { return false; }
  // Returns the topmost accepted view at (x, y) in the pack's coordinates.
  // REQUIRES: accept is set.
  virtual uiView* HitTest(float x, float y, std::function<bool(uiView*)> accept) { return nullptr; }
  virtual bool HasMouseDownHandler() const { return IsActive() && OnMouseDown; }
  virtual bool HasMouseUpHandler() const { return IsActive() && OnMouseUp; }
  virtual bool HasMouseMoveHandler() const { return IsActive() && OnMouseMove; }
  virtual bool HasWheelHandler() const { return IsActive() && OnMouseWheel; }
  virtual bool HasRightDownHandler() const { return IsActive() && OnRightDown; }
  virtual bool HasRightUpHandler() const { return IsActive() && OnRightUp; }
  virtual bool HasClickHandler() const { return IsActive() && OnClick; }
  virtual bool HasDoubleClickHandler() const { return IsActive() && OnDoubleClick; }
  virtual bool HasLongPressHandler() const { return IsActive() && OnLongPress; }
  virtual bool HasTwoFingerTapHandler() const { return IsActive() && OnTwoFingerTap; }
  // 1 drags that start vertically, 2 horizontally, 3 both, 0 none.
  virtual int32_t DragAxes() const { return IsActive() && OnDrag ? 3 : 0; }
  // 1 pinches that start by spreading, 2 by turning, 3 both, 0 none.
  virtual int32_t PinchAxes() const { return IsActive() && OnPinch ? 3 : 0; }
  // Hidden views tick too; gone, disabled or unhosted ones do not.
  virtual bool HasTickHandler() const;
  virtual bool HasTouchHandler() const { return IsActive() && OnTouch; }

  uiPack* pack() const { return pack_; }
  uiGroup* parent() const { return parent_; }
  // Returns the root hosting this view's pack, or null.
  uiRoot* root() const;
  // Returns the root scale (millimetres per pixel), 0.2 without a root.
  float RootScale() const;

  // Anchor slots: 0 first horizontal (left), 1 second horizontal (right or
  // width), 2 first vertical (top), 3 second vertical (bottom or height).
  uiAnchor* anchor(int slot) const { return anchors_[slot].get(); }
  // Each stores a fresh copy in its slot; none lays out.
  void SetLeftAnchor(const uiAnchor& record) { SetAnchor(0, record); }
  void SetRightAnchor(const uiAnchor& record) { SetAnchor(1, record); }
  void SetTopAnchor(const uiAnchor& record) { SetAnchor(2, record); }
  void SetBottomAnchor(const uiAnchor& record) { SetAnchor(3, record); }
  void SetWidth(const uiAnchor& record) { SetAnchor(1, record); }
  void SetHeight(const uiAnchor& record) { SetAnchor(3, record); }
  void SetAnchor(int slot, const uiAnchor& record);
  // Fixed width and height in the unit (0 pixels, 1 units).
  void SetSize(float width, float height, int32_t unit);

  // Anchors the view to fill the pack's root group; nothing for null.
  static void FillParent(uiView* view);
  // Anchors child inside reference with margins in units (left, top, right,
  // bottom); nothing when either is null.
  static void AnchorInside(uiView* reference, uiView* child, float leftMm, float topMm, float rightMm, float bottomMm);
  // Makes the view follow drags at a fixed size, placed at position (pixels
  // from the root group's top-left); clamp mode 1 keeps 10 units inside.
  // Nothing when the view is already draggable.
  static void MakeDraggable(uiView* view, float width, float height, PointF position, int32_t unit);
  // The same with a size in units, centred in the root group the first time.
  // Nothing for a detached view.
  static void MakeDraggableCentered(uiView* view, float widthMm, float heightMm);
  // Fills every empty input callback with NoOperation, so the view catches
  // every input at its place.
  static void SwallowInput(uiView* view);

  // The property bag: null until written. Properties() makes it on demand.
  nlohmann::json& Properties();
  const nlohmann::json* PropertiesIfAny() const { return props_.get(); }
  // True when the bag is an object whose key holds a non-empty string, a
  // non-zero number (floats beyond 1e-6) or true.
  bool GetFlag(std::string_view key) const;

  // True while the primary pointer presses this view (widgets' pressed look).
  bool IsPressed() const;
  // True for one frame after a click, and while a press rests on the view
  // past the root's pressed delay. Consumes the clicked flag.
  bool ShowsPressed();

  // Calls OnLayout of this view and of every descendant, not entering forms.
  void NotifyLayoutRecursive();

  // A token that turns false when the view is destroyed; callers of callbacks
  // keep a copy to learn whether the view outlived the call.
  const std::shared_ptr<bool>& aliveToken() const { return alive_; }

 private:
  friend class uiGroup;
  friend class uiPack;

  std::unique_ptr<uiAnchor> anchors_[4];
  std::unique_ptr<nlohmann::json> props_;
  uiPack* pack_ = nullptr;     // not owned
  uiGroup* parent_ = nullptr;  // not owned
  std::shared_ptr<bool> alive_;
};

}  // namespace Velmar
