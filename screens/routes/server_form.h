#pragma once

#include <functional>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
}

namespace UI {

class SelectionTarget;

// The modal form "服务器设置" (view 1000) for the host and port of the
// Wi-Fi/TCP position server. "确定" stores a usable host and port with
// position device 1, writes "host:port" into the row that opened it and calls
// onSaved (which restarts the position input); "取消" and the close button
// change nothing.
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

  // The "确定" step. A host or port that cannot be used is refused with a
  // toast saying why: nothing is stored, the row keeps its text and the form
  // stays open. Returns whether the server was taken.
  bool Save();
};

}  // namespace UI
