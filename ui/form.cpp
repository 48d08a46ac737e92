/*
 * Forwards the draw, layout and tick callbacks of a view to a second pack that the view carries
 * inside it. Each of the three first calls AttachInnerPack, which binds the inner pack to the root
 * of the pack now showing the form, and stops when there is none. Layout gives the inner pack its
 * origin and size, which drawing and hit testing then rely on.
 */
#include "ui/form.h"

#include "s52/canvas.h"
#include "ui/root.h"

namespace Velmar {

uiForm::uiForm() {
  inner_.setOwner(this);
  OnDraw = &uiForm::DrawInner;
  OnLayout = &uiForm::LayoutInner;
  OnTick = &uiForm::TickInner;
}

// The inner pack, a member, destroys the inner views before the view part goes.
uiForm::~uiForm() = default;

uiForm* uiForm::FromViews(const std::vector<uiView*>& views) {
  auto* form = new uiForm();
  FillParent(form);
  for (uiView* v : views) form->inner_.AddView(v);
  return form;
}

bool uiForm::AttachInnerPack() {
  uiRoot* hostRoot = pack() ? pack()->root() : nullptr;
  if (!hostRoot) return false;
  if (inner_.root() == hostRoot) return true;
  if (uiRoot* previous = inner_.root()) {
    // A gesture aimed at an inner view ends while the old root is still bound, so that root keeps
    // no target in a pack it has lost.
    if (previous->target && previous->target->pack() == &inner_) previous->EndGesture(nullptr);
    inner_.setRoot(nullptr);
  }
  inner_.setRoot(hostRoot);
  return true;
}

uiView* uiForm::HitTest(float x, float y, std::function<bool(uiView*)> accept) {
  if (x < frame.left || x > frame.right || y < frame.top || y > frame.bottom || !IsActive()) return nullptr;
  uiPack* outer = pack();
  // Adding the outer origin turns pack coordinates into host-window pixels: with origin 100, x 20
  // is passed on as 120.
  if (uiView* hit = inner_.HitTest(x + outer->originX, y + outer->originY, accept)) return hit;
  return accept(this) ? this : nullptr;
}

void uiForm::DrawInner(uiView* view, Canvas* canvas) {
  auto* form = static_cast<uiForm*>(view);
  if (!form->AttachInnerPack() || !form->pack()) return;
  if (form->beforePaint) {
    // Running a copy lets the hook replace or clear beforePaint while it executes.
    auto hook = form->beforePaint;
    hook(form, canvas);
  }
  canvas->Save();
  // The outer walk has already moved to the outer origin; the inner pack
  // moves to its own origin, which is in host-window pixels.
  canvas->Translate(-form->pack()->originX, -form->pack()->originY);
  form->inner_.Draw(canvas);
  canvas->Restore();
  if (form->afterPaint) {
    auto hook = form->afterPaint;
    hook(form, canvas);
  }
}

void uiForm::LayoutInner(uiView* view) {
  auto* form = static_cast<uiForm*>(view);
  if (!form->AttachInnerPack() || !form->pack()) return;
  const RectF& f = form->frame;
  form->inner_.originX = f.left + form->pack()->originX;
  form->inner_.originY = f.top + form->pack()->originY;
  // The inner root group starts at 0, 0 because the origin alone carries the position: left 30 in
  // a pack with origin 100 gives originX 130.
  form->inner_.rootGroup().frame = RectF{0, 0, f.right - f.left, f.bottom - f.top};
  form->inner_.Layout();
}

void uiForm::TickInner(uiView* view) {
  auto* form = static_cast<uiForm*>(view);
  if (!form->AttachInnerPack() || !form->pack()) return;
  form->inner_.TickView(&form->inner_.rootGroup());
}

}  // namespace Velmar
