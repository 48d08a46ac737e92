#include "app/shell_ui_root.h"

#include <atomic>

#include "ui/root.h"

namespace Velmar {
namespace {

std::atomic<uiRoot*> gShellUiRoot{nullptr};

}  // namespace

void SetShellUiRoot(uiRoot* root) { gShellUiRoot.store(root); }

uiRoot* ShellUiRoot() { return gShellUiRoot.load(); }

bool ShowShellToast(std::string_view utf8) {
  uiRoot* root = gShellUiRoot.load();
  if (root == nullptr) return false;
  root->ShowToast(utf8);
  return true;
}

}  // namespace Velmar
