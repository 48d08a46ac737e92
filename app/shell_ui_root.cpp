/*
 * Guards one process-wide root pointer with a mutex; a toast runs inside that lock, so withdrawing
 * the root waits for it.
 */
#include "app/shell_ui_root.h"

#include "core/mutex.h"
#include "ui/root.h"

namespace Velmar {
namespace {

Mutex gRootMutex;
uiRoot* gShellUiRoot GUARDED_BY(gRootMutex) = nullptr;

}  // namespace

void SetShellUiRoot(uiRoot* root) {
  MutexLock lock(gRootMutex);
  gShellUiRoot = root;
}

uiRoot* ShellUiRoot() {
  MutexLock lock(gRootMutex);
  // The lock ends here, so it no longer keeps the returned root alive.
  return gShellUiRoot;
}

bool WithShellUiRoot(const std::function<void(uiRoot& root)>& work) {
  MutexLock lock(gRootMutex);
  if (gShellUiRoot == nullptr) return false;
  // Still locked: work that calls any function of this file locks gRootMutex a second time.
  work(*gShellUiRoot);
  return true;
}

bool ShowShellToast(std::string_view utf8) {
  return WithShellUiRoot([utf8](uiRoot& root) { root.ShowToast(utf8); });
}

}  // namespace Velmar
