#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace Velmar {
class uiRoot;
}  // namespace Velmar

namespace UI {

class FormTitle;

// A message the user reads and closes, drawn by the toolkit in the program's
// fonts: a title bar with its close button, the text wrapped at word
// boundaries (between any two Chinese characters, and inside a word longer
// than a line) and the button "确定". It is as wide as its longest line
// needs, 60 to 160 units and no wider than the area it opens over, and as
// high as its lines need, no higher than that area; a longer text scrolls
// under the wheel or a drag. "确定", the title's close button, Return and
// Escape close it. UI thread only.
class MessageForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1005;
  static constexpr uint32_t kTextId = 1;
  static constexpr uint32_t kOkId = 2;
  // Units kept free between the form and each edge of its area.
  static constexpr float kAreaMargin = 1;

  // Width and height in units of a message over an area of the size (pixels
  // at scale millimetres a pixel).
  struct Size {
    float width = 0;
    float height = 0;
  };
  static Size SizeFor(std::u16string_view text, float areaWidthPx, float areaHeightPx, float scale);

  // A form of SizeFor's size, centred in the area it opens over.
  MessageForm(std::u16string title, std::u16string text, float areaWidthPx, float areaHeightPx, float scale);
  // Runs OnClosed.
  ~MessageForm() override;

  const std::u16string& text() const { return text_; }
  FormTitle* titleView = nullptr;  // owned by the inner pack
  // Runs once the closed form has left the form stack, however it closed.
  std::function<void()> OnClosed;

 private:
  void PaintText(Velmar::uiView* view, Velmar::Canvas* canvas);
  void Scroll(float byPx);

  std::u16string text_;
  float scrollPx_ = 0;
  float maxScrollPx_ = 0;  // known once painted
};

// Opens a message over whatever the root shows, shaded beneath as the other
// forms are. Typing in a field ends first, so that Return and Escape reach
// the message. The root owns the form; null when it cannot open (onClosed
// does not run then).
MessageForm* ShowMessage(Velmar::uiRoot& root, std::string_view titleUtf8, std::string_view textUtf8,
                         std::function<void()> onClosed = nullptr);
// True while a message is open on the root.
bool MessageOpen(Velmar::uiRoot& root);

}  // namespace UI
