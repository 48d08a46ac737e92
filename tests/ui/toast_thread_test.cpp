// Toast requests from many threads while the UI thread steps the root; also
// built into the ThreadSanitizer program.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text_util.h"
#include "ui/root.h"

namespace Velmar {
namespace {

TEST(UiToastThreadTest, RequestsFromEightThreadsLeaveTheLastShown) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 800, 600};
  std::mutex orderMutex;  // orders the requests so the last one is known
  std::string last;
  std::atomic<int> running{8};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string text = "thread " + std::to_string(t) + " message " + std::to_string(i);
        std::lock_guard<std::mutex> lock(orderMutex);
        root.ShowToast(text);
        last = text;
      }
      --running;
    });
  }
  while (running > 0) root.OnTimer();
  for (std::thread& th : threads) th.join();
  root.OnTimer();
  auto* shown = static_cast<uiToast*>(root.FindView(kUiToastId));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->visibility, 0);
  EXPECT_EQ(shown->text, ToWide(last));
}

}  // namespace
}  // namespace Velmar
