// The notice box on its helper thread: open until the box is closed, one at
// a time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "app/notice_box.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

// Waits until the box's helper thread has closed it: a loaded machine may
// keep that thread waiting, so only a minute without it fails.
bool WaitClosed(const NoticeBox& box) {
  return test::WaitFor([&box] { return !box.open(); }, 60000);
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
