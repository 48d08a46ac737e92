// The shell's toasts reach the UI root only while one is published.
#include "app/shell_ui_root.h"

#include <gtest/gtest.h>

#include "ui/root.h"

namespace Velmar {
namespace {

TEST(ShellUiRootTest, ToastsAreSkippedWithoutARoot) {
  EXPECT_FALSE(ShowShellToast("设置航线失败"));
  uiRoot root;
  SetShellUiRoot(&root);
  EXPECT_EQ(ShellUiRoot(), &root);
  EXPECT_TRUE(ShowShellToast("设置航线失败"));
  SetShellUiRoot(nullptr);
  EXPECT_FALSE(ShowShellToast("设置航线失败"));
}

}  // namespace
}  // namespace Velmar
