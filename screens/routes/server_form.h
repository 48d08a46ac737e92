#pragma once

#include <functional>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
}

namespace UI {

class SelectionTarget;

// The modal form "服务器设置" (view 1000) for the host and port of the
// Wi-Fi/TCP position server. "确定" stores them with position device 1,
// writes "host:port" into the row that opened it and calls onSaved (which
// restarts the position input); "取消" and the close button change nothing.
// UI thread only.
class ServerForm : public Velmar::uiForm {
 public:
  // REQUIRES: serverRow outlives the form (the settings page holding it
  // cannot go while the form is modal).
  explicit ServerForm(SelectionTarget* serverRow);

  std::function<void()> onSaved;
  SelectionTarget* serverRow = nullptr;     // not owned
  Velmar::uiEditView* hostField = nullptr;  // owned by the inner pack
  Velmar::uiEditView* portField = nullptr;

  // The port of a typed text: its number when the text is one and fits in
  // 32 bits, else 0.
  static int32_t PortOf(const std::u16string& text);
  void Save();
};

}  // namespace UI
