// The notice box on its helper thread: open until the box is closed, one at
// a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/notice_box.h"

namespace Velmar {
namespace {

bool WaitClosed(const NoticeBox& box) {
  for (int i = 0; i < 500 && box.open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !box.open();
}

TEST(NoticeBoxTest, StaysOpenUntilClosedAndShowsOneAtATime) {
  std::promise<void> close;
  std::shared_future<void> closed = close.get_future().share();
  std::atomic<int> shown{0};
  std::string title, text;
  std::promise<void> started;
  NoticeBox box([&, closed](const std::string& t, const std::string& body) {
    title = t;
    text = body;
    if (shown.fetch_add(1) == 0) started.set_value();
    closed.wait();
    return true;
  });
  box.Show("航行警告 1");
  started.get_future().wait();
  EXPECT_TRUE(box.open());
  box.Show("航行警告 2");  // while one is open: nothing
  close.set_value();
  ASSERT_TRUE(WaitClosed(box));
  EXPECT_EQ(shown.load(), 1);
  EXPECT_EQ(title, "通告");
  EXPECT_EQ(text, "航行警告 1");
}

TEST(NoticeBoxTest, ABoxThatCannotShowClosesAtOnce) {
  NoticeBox box([](const std::string&, const std::string&) { return false; });
  box.Show("text");
  EXPECT_TRUE(WaitClosed(box));
}

}  // namespace
}  // namespace Velmar
