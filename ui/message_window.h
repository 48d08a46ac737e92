#pragma once

#include <functional>
#include <string_view>

namespace UI {

// Shows a message while the program has no window of its own (a start that
// failed): a small window titled with the title, just large enough for the
// message form (ui/message_form.h). It ends when the form closes ("确定", its
// close button, Return, Escape), when the window is closed or once stop
// answers true. False, with nothing shown, when no window can open (no
// display). UI thread only.
bool RunMessageWindow(std::string_view titleUtf8, std::string_view textUtf8,
                      const std::function<bool()>& stop = nullptr);

}  // namespace UI
