#include "net/conn_pool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/clock.h"
#include "net/ssl_session.h"

namespace Velmar {
namespace {

// A connected socket pair: the pool parks one end, the test watches the other.
struct Pair {
  Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
  ~Pair() { ::close(fds[1]); }
  // True once the parked end has been closed (the peer reads an end of stream).
  bool ParkedEndClosed() const {
    char c;
    return ::recv(fds[1], &c, 1, MSG_DONTWAIT) == 0;
  }
  int parked() const { return fds[0]; }
  int fds[2] = {-1, -1};
};

TEST(ConnPool, HandsOutTheOldestParkedConnectionFirst) {
  ConnPool& pool = ConnPool::Instance();
  const std::string host = "pool-order.test";
  Pair a, b;
  pool.Put(host, 81, a.parked(), false, nullptr);
  pool.Put(host, 81, b.parked(), true, nullptr);
  pool.Put(host, 81, -1, false, nullptr);  // ignored
  pool.Put(host, 82, -1, false, nullptr);
  EXPECT_EQ(pool.ParkedCount(host, 81), 2u);
  EXPECT_EQ(pool.ParkedCount(host, 82), 0u);

  std::shared_ptr<SSLSession> session;
  bool ipv6 = true, isNew = true;
  EXPECT_EQ(pool.Acquire(host, 81, session, ipv6, isNew), a.parked());
  EXPECT_FALSE(ipv6);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(pool.Acquire(host, 81, session, ipv6, isNew), b.parked());
  EXPECT_TRUE(ipv6);
  EXPECT_EQ(pool.ParkedCount(host, 81), 0u);
  ::close(a.parked());
  ::close(b.parked());
}

TEST(ConnPool, ExpireClosesConnectionsIdleMoreThan180Seconds) {
  ScopedManualClock clock;
  ConnPool& pool = ConnPool::Instance();
  const std::string host = "pool-expiry.test";
  Pair old, young;
  pool.Put(host, 80, old.parked(), false, nullptr);
  clock.AdvanceMs(10000);
  pool.Put(host, 80, young.parked(), false, nullptr);

  clock.AdvanceMs(170000);  // the older one is 180 s idle: kept
  pool.Expire();
  EXPECT_EQ(pool.ParkedCount(host, 80), 2u);
  EXPECT_FALSE(old.ParkedEndClosed());

  clock.AdvanceMs(1000);  // 181 s: closed; the younger stays
  pool.Expire();
  EXPECT_EQ(pool.ParkedCount(host, 80), 1u);
  EXPECT_TRUE(old.ParkedEndClosed());
  EXPECT_FALSE(young.ParkedEndClosed());

  clock.clock().SetCalendarMs(clock.clock().CalendarMs() - 3600000);  // clock set back: not old
  pool.Expire();
  EXPECT_EQ(pool.ParkedCount(host, 80), 1u);
  clock.clock().SetCalendarMs(clock.clock().CalendarMs() + 3600000 + 11000);
  pool.Expire();
  EXPECT_EQ(pool.ParkedCount(host, 80), 0u);
  EXPECT_TRUE(young.ParkedEndClosed());
}

TEST(ConnPool, AcquireOfAnUnresolvableHostFails) {
  std::shared_ptr<SSLSession> session;
  bool ipv6 = false, isNew = false;
  EXPECT_EQ(ConnPool::Instance().Acquire("", 80, session, ipv6, isNew), -1);
}

}  // namespace
}  // namespace Velmar
