#pragma once

// What the frame screens (title bar, tool bar and the two tool panels)
// share when the main window puts them up. UI thread only.

#include "ui/anchor.h"
#include "ui/root.h"
#include "ui/view.h"

namespace UI {

// Places the frame view at the four anchors (left, right or width, top,
// bottom or height), adds it to the root and builds it there. Returns it,
// or null (the view deleted) when the root refuses it.
template <class FrameView>
Velmar::uiView* AddFrameView(Velmar::uiRoot& root, FrameView* view, const Velmar::uiAnchor& left,
                             const Velmar::uiAnchor& right, const Velmar::uiAnchor& top,
                             const Velmar::uiAnchor& bottom) {
  view->SetAnchor(0, left);
  view->SetAnchor(1, right);
  view->SetAnchor(2, top);
  view->SetAnchor(3, bottom);
  if (!root.AddView(view)) {
    delete view;
    return nullptr;
  }
  view->Build();
  return view;
}

}  // namespace UI
