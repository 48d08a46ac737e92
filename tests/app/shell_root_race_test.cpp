// A hook on another thread toasts while the UI thread withdraws and destroys
// the UI root: once the root is withdrawn no hook may still be using it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/shell_ui_root.h"
#include "ui/root.h"

namespace Velmar {
namespace {

TEST(ShellRootRaceTest, AWithdrawnRootIsNoLongerUsed) {
  std::atomic<bool> stop{false};
  std::atomic<int> shown{0};
  std::thread network([&] {
    while (!stop.load()) {
      if (ShowShellToast("船位服务出现网络错误")) shown.fetch_add(1);
    }
  });
  for (int round = 0; round < 200; ++round) {
    auto root = std::make_unique<uiRoot>();
    SetShellUiRoot(root.get());
    std::this_thread::yield();
    SetShellUiRoot(nullptr);
    root.reset();  // destroyed while the hook keeps trying
  }
  stop.store(true);
  network.join();
  EXPECT_EQ(ShellUiRoot(), nullptr);
  EXPECT_FALSE(ShowShellToast("after"));
}

}  // namespace
}  // namespace Velmar
