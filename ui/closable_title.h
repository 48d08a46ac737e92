#pragma once

#include <functional>
#include <string>

#include "ui/form_title.h"

namespace Velmar {
class uiPack;
class uiView;
}  // namespace Velmar

namespace UI {

// Adds the usual title bar of a form to pack: the given title and a close
// button that calls onClose with the bar. Returns the bar, or null (bar
// deleted) when the pack refuses it. UI thread only.
FormTitle* AddClosableTitle(Velmar::uiPack& pack, std::u16string title, std::function<void(FormTitle*)> onClose);

// The same for the blocks of a shelf, whose bar keeps the anchors it is made
// with: title and close button calling onClose. Returns the bar, or null (bar
// deleted) when the pack refuses it.
FormTitle* AddBlockTitle(Velmar::uiPack& pack, std::u16string title, std::function<void()> onClose);

// Closes the top form of the view's root; nothing without a view or root.
void CloseTopFormOf(Velmar::uiView* view);

}  // namespace UI
