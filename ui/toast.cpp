/*
 * Shows one short message over the tree and takes it away after a timeout. Any thread leaves a
 * message and a request state on the holder; Step, on the UI thread, takes the state, copies the
 * message to the view registered as kUiToastId, measures it, lays it out and arms the timer that
 * Tick checks. The mutex covers the pending message and its display time, while the request state
 * is atomic.
 */
#include "ui/toast.h"

#include "core/clock.h"
#include "s52/canvas.h"
#include "ui/measure_canvas.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr float kBottomGapMm = 12;
constexpr float kPaddingMm = 3;

float ScaleOf(const uiView* view) { return view->RootScale(); }

}  // namespace

// ---- Auto-hide ----------------------------------------------------------------------

uiAutoHide::uiAutoHide() { OnTick = &uiAutoHide::Tick; }

void uiAutoHide::Arm(uint32_t ms) {
  timeoutMs = ms;
  startNs = GetClock().SteadyNs();
}

void uiAutoHide::Tick(uiView* view) {
  auto* self = static_cast<uiAutoHide*>(view);
  if (self->timeoutMs == 0) return;
  const int64_t elapsedMs = (GetClock().SteadyNs() - self->startNs) / 1000000;
  if (elapsedMs < 0 || elapsedMs < int64_t(self->timeoutMs)) return;
  if (uiPack* p = self->pack()) {
    p->SetVisibility(self->id, 2);
    p->Layout();
    if (uiRoot* r = p->root()) r->redraw = true;
  }
  // Disarming makes the timeout act once; later ticks return at the first check.
  self->timeoutMs = 0;
}

// ---- Toast --------------------------------------------------------------------------

uiToast::Message::Message() {
  uiAnchor::Make(horizontal, 0.5f, uiEdgeRef::Of(kUiRootGroupId, 0.5f));
  // Ties the toast's bottom edge to the root group's bottom edge, less 12 units, which is 60
  // pixels at scale 0.2.
  uiAnchor::MakeWithOffset(vertical, 1, uiEdgeRef::Of(kUiRootGroupId, 1), uiLength{1, -kBottomGapMm});
}

uiToast::uiToast() {
  id = kUiToastId;
  clampMode = uiView::kClampWhole;
  uiAnchor size;
  size.kind = uiAnchor::kCallbackSize;
  SetAnchor(1, size);
  SetAnchor(3, size);
  HorzConstraint = [](uiView* v, const uiIdSet&, const uiIdSet&, const uiIdSet&, float& out) {
    // The padding is the total for both sides, since Paint centres the text: at scale 0.2 it adds
    // 15 pixels, 7.5 left and right. The width comes from the last measurement, so Step has to
    // measure before it lays out.
    out = static_cast<uiToast*>(v)->textWidth + kPaddingMm / ScaleOf(v);
    return true;
  };
  VertConstraint = [](uiView* v, const uiIdSet&, const uiIdSet&, const uiIdSet&, float& out) {
    out = static_cast<uiToast*>(v)->textHeight + kPaddingMm / ScaleOf(v);
    return true;
  };
  OnDraw = &uiToast::Paint;
}

void uiToast::Request(const Message& message) {
  requestState_.exchange(1);
  MutexLock lock(mutex_);
  if (&message != &pending_) pending_ = message;
  pendingDisplayMs_ = kDisplayMs;
}

void uiToast::Hide(uiRoot& root) {
  auto* shown = static_cast<uiToast*>(root.FindView(kUiToastId));
  if (!shown) return;
  if (uiPack* p = shown->pack()) {
    p->SetVisibility(kUiToastId, 2);
    p->Layout();
    if (uiRoot* r = p->root()) r->redraw = true;
  }
  shown->timeoutMs = 0;
}

void uiToast::Step(uiRoot& root) {
  // Resetting the state while reading it handles a request once. A hide asked for after a show,
  // but before this step, replaces it.
  const int32_t request = requestState_.exchange(0);
  if (request == 2) {
    Hide(root);
    return;
  }
  if (request != 1) return;
  auto* shown = dynamic_cast<uiToast*>(root.FindView(kUiToastId));
  if (!shown) {
    if (root.FindView(kUiToastId)) return;  // the id is taken by another view
    shown = new uiToast();
    // Starts gone so that the new view takes no place in the layout before its text is measured.
    shown->visibility = uiView::kGone;
    if (!root.rootGroup().AddChild(shown)) {
      // A view the group did not accept still belongs to this method.
      delete shown;
      return;
    }
  }
  uint32_t displayMs = 0;
  uiAnchor horizontal, vertical;
  {
    // The lock is held just for copying, so a thread calling Request does not wait for measuring
    // and layout.
    MutexLock lock(mutex_);
    shown->text = pending_.text;
    shown->fontSizeMm = pending_.fontSizeMm;
    shown->textColor = pending_.textColor;
    shown->backgroundColor = pending_.backgroundColor;
    horizontal = pending_.horizontal;
    vertical = pending_.vertical;
    displayMs = pendingDisplayMs_;
  }
  Canvas& measure = GetMeasureCanvas().canvas;
  measure.SetFont(u"", shown->fontSizeMm / root.scale, false, false);
  const RectF m = measure.MeasureText(0, 0, shown->text);
  shown->textWidth = m.right - m.left;
  shown->textHeight = m.bottom - m.top;
  shown->SetLeftAnchor(horizontal);
  shown->SetTopAnchor(vertical);
  if (uiPack* p = shown->pack()) {
    p->SetVisibility(kUiToastId, 0);
    p->BringToFront(kUiToastId);
    p->Layout();
    if (uiRoot* r = p->root()) r->redraw = true;
  }
  // Arming again restarts the full time, even when an earlier message is still showing.
  shown->Arm(displayMs);
}

void uiToast::Paint(uiView* view, Canvas* canvas) {
  auto* toast = static_cast<uiToast*>(view);
  const RectF& f = toast->frame;
  const float s = ScaleOf(toast);
  canvas->SetFillColor(toast->backgroundColor);
  canvas->DrawRect(f, Canvas::kShapeFill);
  canvas->SetFont(u"", toast->fontSizeMm / s, false, false);
  canvas->SetTextColor(toast->textColor);
  const RectF m = canvas->MeasureText(0, 0, toast->text);
  // Subtracting m.left cancels the offset of the measured box from the drawing point: for a frame
  // from 100 to 200 and a box from 2 to 62, x is 118 and the text covers 120 to 180.
  const float x = f.left - m.left + ((f.right - f.left) - (m.right - m.left)) / 2;
  const float y = f.top - m.top + ((f.bottom - f.top) - (m.bottom - m.top)) / 2;
  canvas->DrawText(x, y, toast->text);
}

}  // namespace Velmar
