/*
 * Pins how Signal numbers its listeners, the order it calls them in, and what a Disconnect during
 * Emit does. The listeners append to a vector, which shows who was called and when.
 */
#include "net/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar {
namespace {

TEST(Signal, IdsCountFromOneAndEmitFollowsThem) {
  Signal<int, const std::string&> signal;
  std::vector<std::string> calls;
  const int32_t a = signal.Connect([&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
  const int32_t b = signal.Connect([&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
  const int32_t c = signal.Connect([&](int n, const std::string& s) { calls.push_back("c" + std::to_string(n) + s); });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  signal.Disconnect(b);
  // Disconnecting an id that was not given out changes nothing.
  signal.Disconnect(42);
  signal.Emit(7, "x");
  EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "c7x"}));
  EXPECT_EQ(signal.Connect([](int, const std::string&) {}), 4);  // ids are not reused
}

TEST(Signal, ListenersMayDisconnectDuringEmit) {
  Signal<> signal;
  std::vector<int> calls;
  // Captured by reference, because the id is known only after the later Connect returns.
  int32_t second = 0;
  signal.Connect([&] {
    calls.push_back(1);
    signal.Disconnect(second);  // removes a later listener: it is not called
  });
  second = signal.Connect([&] { calls.push_back(2); });
  int32_t self = 0;
  self = signal.Connect([&] {
    calls.push_back(3);
    signal.Disconnect(self);
  });
  signal.Connect(nullptr);  // an empty listener is skipped
  signal.Emit();
  signal.Emit();
  // The first Emit calls 1, which removes 2, and then 3, which removes itself; the second finds
  // only 1.
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 1}));
}

}  // namespace
}  // namespace Velmar
