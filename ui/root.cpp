#include "ui/root.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>

#include "core/json_util.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/drag_velocity.h"
#include "ui/form.h"

namespace Velmar {
namespace {

constexpr char kModelessKey[] = "VELMAR_MODALESS";
constexpr char kOutClickKey[] = "VELMAR_OUTCLICKTOCLOSE";
constexpr char kMaskColorKey[] = "VELMAR_MASKCOLOR";

bool IsFormWrapperId(uint32_t id) { return id >= kUiFirstFormWrapperId && id < kUiToastId; }

uint32_t PackColor(const Color& c) {
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

Color UnpackColor(uint32_t v) { return Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)); }

// Reads a wrapper's mask colour; 0 when absent or unreadable.
uint32_t ReadMaskColor(const uiView* wrapper) {
  const nlohmann::json* bag = wrapper->PropertiesIfAny();
  if (!bag || !bag->is_object()) return 0;
  try {
    const auto it = bag->find(kMaskColorKey);
    if (it == bag->end()) return 0;
    if (it->is_string()) return uint32_t(std::stoll(it->get<std::string>()));
    if (it->is_number_unsigned()) return uint32_t(it->get<uint64_t>());
    if (it->is_number_integer()) return uint32_t(it->get<int64_t>());
    if (it->is_number_float()) return uint32_t(int64_t(it->get<double>()));
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  } catch (const std::exception&) {  // JSON errors and numbers that do not parse
  }
  return 0;
}

void PaintMask(uiView* wrapper, Canvas* canvas, Color color) {
  const RectF& f = wrapper->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  canvas->SetFillColor(color);
  canvas->DrawRect(f, Canvas::kShapeFill);
}

}  // namespace

uiRoot::uiRoot() {
  setRoot(this);
  mouse = uiPoint{-32767, -32767, 0, NowMilliseconds()};
}

// The tree goes while the root's own fields still exist: removing views ends
// their gestures through this root.
uiRoot::~uiRoot() { RemoveView(kUiRootGroupId, true); }

// ---- Form stack ---------------------------------------------------------------

uiGroup* uiRoot::OpenForm(uiForm* form, Color maskColor, bool closeOnMaskClick) {
  auto* wrapper = new uiGroup();
  wrapper->id = nextFormId_;
  uiView::FillParent(wrapper);
  uiView::SwallowInput(wrapper);
  if (closeOnMaskClick) {
    wrapper->OnClick = [this](uiView*, float, float) { CloseTopForm(); };
  }
  wrapper->Properties()[kMaskColorKey] = PackColor(maskColor);
  // Forms are sized in millimetres; on a screen that is small in millimetres
  // one would reach past the window and take its title or buttons with it.
  // The layout keeps it inside, no larger than the window; a form that fits
  // stays where its anchors put it. Forms that keep their own clamp (the
  // draggable ones) are left to it.
  if (form && form->clampMode == uiView::kClampNone) form->clampMode = uiView::kClampWhole;
  if (!AddView(wrapper)) {
    delete wrapper;
    return nullptr;
  }
  if (!wrapper->AddChild(form)) {
    RemoveView(wrapper->id, true);
    return nullptr;
  }
  ++nextFormId_;
  UpdateMasks();
  Layout();
  redraw = true;
  return wrapper;
}

std::vector<uint32_t> uiRoot::IdsAbove(uiView* view) {
  const auto& children = rootGroup().children();
  std::set<uint32_t> ids;
  auto it = std::find(children.begin(), children.end(), view);
  if (it != children.end()) {
    for (++it; it != children.end(); ++it) {
      if ((*it)->id != kUiToastId) ids.insert((*it)->id);
    }
  }
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

bool uiRoot::DetachViews(const std::vector<uint32_t>& ids, std::vector<uiView*>& detached) {
  for (uint32_t id : ids) {
    uiView* view = FindView(id);
    if (!view || !RemoveView(id, false)) return false;
    detached.push_back(view);
  }
  return true;
}

// Sets the next form id one above the highest wrapper left, so that the
// topmost form stays closable, and shades it.
void uiRoot::SettleFormIdAfterRemoval() {
  uint32_t next = kUiFirstFormWrapperId;
  for (const uiView* child : rootGroup().children()) {
    if (IsFormWrapperId(child->id)) next = std::max(next, child->id + 1);
  }
  nextFormId_ = next;
  UpdateMasks();
}

// Views are taken out first and destroyed last: a destructor that opens a new
// form then finds the stack already settled and takes the freed id as the
// shaded top.
bool uiRoot::CloseTopForm() {
  if (nextFormId_ <= kUiFirstFormWrapperId) return false;
  uiView* top = FindView(nextFormId_ - 1);
  if (!top) return false;
  std::vector<uiView*> detached;
  bool ok = DetachViews(IdsAbove(top), detached);
  if (ok) ok = DetachViews({top->id}, detached);
  if (ok) {
    --nextFormId_;
    UpdateMasks();
  }
  for (uiView* v : detached) DestroyDetached(v);
  if (!ok) return false;
  Layout();
  redraw = true;
  return true;
}

void uiRoot::UpdateMasks() {
  for (uint32_t id = kUiFirstFormWrapperId; id < nextFormId_; ++id) {
    uiView* wrapper = FindView(id);
    if (!wrapper) continue;
    const uint32_t mask = id == nextFormId_ - 1 ? ReadMaskColor(wrapper) : 0;
    if (mask != 0) {
      wrapper->OnDraw = [color = UnpackColor(mask)](uiView* v, Canvas* canvas) { PaintMask(v, canvas, color); };
    } else {
      wrapper->OnDraw = nullptr;
    }
  }
}

// ---- Modeless views -------------------------------------------------------------

bool uiRoot::AddModeless(uiView* view) {
  if (!AddView(view)) return false;
  JsonSetValue<bool>(view->Properties(), kModelessKey, true);
  try {
    if (view->Properties().is_object()) view->Properties().erase(kOutClickKey);
  } catch (const nlohmann::json::exception&) {
  }
  Layout();
  redraw = true;
  return true;
}

bool uiRoot::CloseModeless(uint32_t id) {
  uiView* view = id == kUiRootGroupId ? nullptr : FindView(id);
  if (!view || !view->GetFlag(kModelessKey)) return false;
  std::vector<uiView*> detached;
  bool ok = DetachViews(IdsAbove(view), detached);
  if (ok) ok = DetachViews({id}, detached);
  // Form wrappers above the view may have gone with it.
  SettleFormIdAfterRemoval();
  for (uiView* v : detached) DestroyDetached(v);
  if (!ok) return false;
  Layout();
  redraw = true;
  return true;
}

void uiRoot::CloseOnOutsideClick(float x, float y) {
  const float px = x - originX;
  const float py = y - originY;
  const auto& children = rootGroup().children();
  for (size_t i = children.size(); i-- > 0;) {
    if (i >= children.size()) break;
    uiView* child = children[i];
    if (child->id == kUiToastId || child->id >= kUiFirstFormWrapperId) continue;
    if (!child->GetFlag(kModelessKey) || !child->GetFlag(kOutClickKey)) break;
    const RectF& f = child->frame;
    if (px < f.left || px > f.right || py < f.top || py > f.bottom) CloseModeless(child->id);
  }
}

// ---- Toasts ---------------------------------------------------------------------

void uiRoot::ShowToast(std::string_view utf8) {
  uiToast::Message message;
  message.text = ToWide(utf8);
  toastHolder_.Request(message);
}

// ---- Deferred tasks ---------------------------------------------------------------

void uiRoot::PostTask(uint32_t delayMs, std::function<void()> action) {
  MutexLock lock(tasksMutex_);
  Task task;
  task.start.Restart();
  task.delayMs = delayMs;
  task.action = std::move(action);
  tasks_.push_back(std::move(task));
  ++taskCount_;
  tasksPending_.exchange(1);
}

void uiRoot::RunDueTasks() {
  if (tasksPending_.load() == 0) return;
  std::vector<std::function<void()>> due;
  {
    MutexLock lock(tasksMutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->start.ElapsedMs() >= int64_t(it->delayMs)) {
        if (it->action) due.push_back(std::move(it->action));
        it = tasks_.erase(it);
        --taskCount_;
      } else {
        ++it;
      }
    }
    if (taskCount_ == 0) tasksPending_.exchange(0);
  }
  for (auto& action : due) action();
}

// ---- Pointer state --------------------------------------------------------------------

bool uiRoot::GetPrimaryPointer(uiPoint& out) const {
  if (!touchMode) {
    out = mouse;
    return mouse.state == uiPoint::kMouseReleased || mouse.state == uiPoint::kMouseDown;
  }
  if (touchPoints.empty()) return false;
  auto latest = touchPoints.begin();
  for (auto it = touchPoints.begin(); it != touchPoints.end(); ++it) {
    if (it->second.timeMs > latest->second.timeMs) latest = it;
  }
  out = latest->second;
  return true;
}

void uiRoot::EndGesture(uiView* view) {
  if ((view && view != target) || !target) return;
  uiView* ended = target;
  const int32_t state = targetState;
  target = nullptr;
  targetState = uiRoot::kTargetNone;
  targetTimeMs = 0;
  pressedDelay = false;
  redraw = true;
  // The target is cleared first, so a callback that removes its own view
  // does not end the gesture a second time.
  if (state == 3 && ended->DragAxes() != 0) {
    uiDragVelocity::Update(dragData, 2);
    auto callback = ended->OnDrag;
    if (callback) callback(ended, 2, dragData);
    dragData.ClearVelocity();
  } else if (state == 4 && ended->PinchAxes() != 0) {
    auto callback = ended->OnPinch;
    if (callback) callback(ended, 2, pinchData);
  }
}

}  // namespace Velmar
