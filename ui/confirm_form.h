#pragma once

#include <functional>
#include <string>

#include "ui/form.h"

namespace UI {
class FormTitle;
class TextView;
}  // namespace UI

// The program's modal yes/no question: a title bar, a message wrapped at any
// character and the buttons "取消" and "确定". The caller sets the title and
// message texts and the actions, then opens it on the root. Cancel's action
// runs before the form closes; OK's runs when the closed form is destroyed,
// after it has left the form stack. UI thread only.
class ConfirmForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1003;
  static constexpr uint32_t kMessageId = 1;
  static constexpr uint32_t kOkId = 2;
  static constexpr uint32_t kCancelId = 3;

  ConfirmForm();
  // Runs OnOK when the form was confirmed.
  ~ConfirmForm() override;

  std::u16string title;                 // copied into the title view at construction
  std::u16string message;               // copied into the message view at construction
  UI::TextView* messageView = nullptr;  // owned by the inner pack
  UI::FormTitle* titleView = nullptr;
  std::function<void()> OnOK;
  std::function<void()> OnCancel;
  bool confirmed = false;

  // Draws the text in lines broken at any character where the next one
  // would pass the frame's width; the last line always shows.
  static void PaintWrapped(Velmar::uiView* view, Velmar::Canvas* canvas);
  // The box's fill and a button of its look, shared with the message form.
  static void PaintBackground(Velmar::uiView* view, Velmar::Canvas* canvas);
  static UI::TextView* MakeButton(uint32_t id, const char16_t* text);

 private:
  void Cancel();
};
