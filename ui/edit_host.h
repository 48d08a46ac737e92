#pragma once

#include <cstdint>
#include <string>

#include "s52/color.h"

namespace Velmar {

class uiRoot;

// What the edit field needs of the window that shows a root: its display
// scale, the text input of the desktop (with the input method's place), the
// clipboard and the state of the modifier keys. The host window implements
// it; tests may put their own in its place. UI thread only.
class uiEditHost {
 public:
  virtual ~uiEditHost() = default;
  // Window pixels per toolkit pixel.
  virtual float HostDisplayScale() const = 0;
  // Turns typed text on; the input method shows its candidates by the caret
  // rectangle (window pixels).
  virtual void BeginTextInput(const RectF& caretRect) = 0;
  virtual void EndTextInput() = 0;
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& utf8) = 0;
  // By virtual-key number: Control and Shift.
  virtual bool IsKeyDown(uint32_t virtualKey) const = 0;
};

// The host map: which window shows a root. The window enters itself when it
// exists and leaves before it goes.
void RegisterHostWindow(const uiRoot* root, uiEditHost* host);
void UnregisterHostWindow(const uiRoot* root);
// Returns the host of the root, or null (also for a null root).
uiEditHost* FindHostWindow(const uiRoot* root);

}  // namespace Velmar
