#include "ui/message_window.h"

#include <cmath>
#include <memory>

#include "core/text_util.h"
#include "platform/desktop.h"
#include "ui/color_scheme.h"
#include "ui/message_form.h"
#include "ui/root_window.h"

namespace UI {
namespace {

// The message form's own fill, opaque: the window shows nothing else.
constexpr uint32_t kBackgroundWord = 0xFF3B494B;

// Window pixels of a form's length, with the margin the form keeps.
int WindowPx(float formUnits) {
  return int(std::ceil((formUnits + 2 * MessageForm::kAreaMargin) / Velmar::kUiDefaultScale));
}

}  // namespace

bool RunMessageWindow(std::string_view titleUtf8, std::string_view textUtf8, const std::function<bool()>& stop) {
  int x = 0, y = 0, width = 0, height = 0;
  if (!Velmar::PrimaryDisplayBounds(x, y, width, height)) return false;
  const MessageForm::Size size =
      MessageForm::SizeFor(Velmar::ToWide(textUtf8), float(width), float(height), Velmar::kUiDefaultScale);
  // Declared before the window: the form, destroyed with it, reports here.
  bool closed = false;
  std::unique_ptr<Velmar::uiRootWindow> window =
      Velmar::uiRootWindow::Open(titleUtf8, WindowPx(size.width), WindowPx(size.height));
  if (!window) return false;
  window->background = ColorFromWord(kBackgroundWord);
  if (!ShowMessage(window->root(), titleUtf8, textUtf8, [&closed] { closed = true; })) return false;
  while (!closed && window->PumpOnce() && !(stop && stop())) {
  }
  return true;
}

}  // namespace UI
