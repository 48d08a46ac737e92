#pragma once

#include <functional>
#include <vector>

#include "ui/pack.h"
#include "ui/view.h"

namespace Velmar {

// A view that carries a pack of its own: dialogs, pages and panels keep their
// inner views there, laid out against the form's rectangle. The form draws,
// lays out and ticks its inner pack itself (the tree walks do not enter it)
// and hosts it under the root of whichever pack shows the form. The form owns
// its inner views. UI thread only.
class uiForm : public uiView {
 public:
  uiForm();
  ~uiForm() override;

  // Returns a new form filling its parent with the views in its inner pack.
  // Views that cannot be inserted are skipped.
  static uiForm* FromViews(const std::vector<uiView*>& views);

  // Hosts the inner pack under the root of the form's pack. False while the
  // form is not shown in a hosted pack.
  bool AttachInnerPack();

  // Paint hooks around the inner views (a form's background), empty by default.
  std::function<void(uiView*, Canvas*)> beforePaint;
  std::function<void(uiView*, Canvas*)> afterPaint;

  uiPack& innerPack() { return inner_; }

  uint32_t ChildCount() const override { return 0; }
  bool IsHitContainer() const override { return IsActive(); }
  uiView* HitTest(float x, float y, std::function<bool(uiView*)> accept) override;

  // The form's own callbacks, installed at construction.
  static void DrawInner(uiView* form, Canvas* canvas);
  static void LayoutInner(uiView* form);
  static void TickInner(uiView* form);

 private:
  uiPack inner_;
};

}  // namespace Velmar
