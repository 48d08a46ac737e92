#pragma once

#include <string_view>

namespace Velmar {

class uiRoot;

// The main window's UI root as the shell's toasts reach it: published by the
// main dialog when the window exists and withdrawn (null) before it goes.

// REQUIRES: root outlives its publication; null withdraws it.
void SetShellUiRoot(uiRoot* root);
uiRoot* ShellUiRoot();

// Asks the UI root for a toast of the UTF-8 text; false, and nothing shown,
// while no root is published. Any thread.
bool ShowShellToast(std::string_view utf8);

}  // namespace Velmar
