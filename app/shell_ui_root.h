#pragma once

#include <functional>
#include <string_view>

namespace Velmar {

class uiRoot;

// The main window's UI root as the shell's toasts reach it: published by the
// main dialog when the window exists and withdrawn (null) before it goes.
// Hooks on the network thread use the root only under the publication's
// lock, so once SetShellUiRoot(nullptr) has returned no thread still holds
// the old root and it may be destroyed.

// REQUIRES: root outlives its publication; null withdraws it (waiting for a
// toast under way on another thread).
void SetShellUiRoot(uiRoot* root);
// The published root. REQUIRES: UI thread (the thread that withdraws it).
uiRoot* ShellUiRoot();

// Asks the UI root for a toast of the UTF-8 text; false, and nothing shown,
// while no root is published. Any thread.
bool ShowShellToast(std::string_view utf8);

// Runs work with the published root while holding the publication's lock;
// false, work not run, while none is published. work must not publish or
// withdraw a root. Any thread.
bool WithShellUiRoot(const std::function<void(uiRoot& root)>& work);

}  // namespace Velmar
