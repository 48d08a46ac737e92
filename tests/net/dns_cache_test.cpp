/*
 * Checks turning host names into addresses, first through ResolveAddress alone and then through
 * the process-wide DnsCache. The fixture replaces the cache's lookup with one that blocks on a
 * gate, so a test decides when a lookup ends and whether it succeeds, and counts how many ran.
 * Expiry is driven by a manual clock followed by Sweep, not by real waiting. Because the cache
 * outlives each test, TearDown must release the lookups, wait for them, and age out what was
 * stored.
 */
#include "net/dns_cache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

TEST(ResolveAddressTest, NumericAndNamedHosts) {
  NetAddress a;
  a.SetPort(8080);
  EXPECT_FALSE(ResolveAddress(a, "", false));
  // The view is 11 bytes long: nine for the address, then a NUL and an x. A resolver that stopped
  // at the NUL would wrongly accept it as 127.0.0.1.
  EXPECT_FALSE(ResolveAddress(a, std::string_view("127.0.0.1\0x", 11), false));
  EXPECT_FALSE(ResolveAddress(a, "localhost", true)) << "a name is not numeric";

  ASSERT_TRUE(ResolveAddress(a, "127.0.0.1", true));
  EXPECT_EQ(a.ipv6, 0);
  EXPECT_EQ(a.Family(), AF_INET);
  EXPECT_EQ(a.Length(), sizeof(sockaddr_in));
  EXPECT_EQ(a.addr.v4.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(a.Port(), 8080) << "the port already in the record is kept";

  ASSERT_TRUE(ResolveAddress(a, "::1", true));
  EXPECT_EQ(a.ipv6, 1);
  EXPECT_EQ(a.Length(), sizeof(sockaddr_in6));
  EXPECT_EQ(a.Port(), 8080);
  const in6_addr loop6 = IN6ADDR_LOOPBACK_INIT;
  EXPECT_EQ(0, memcmp(&a.addr.v6.sin6_addr, &loop6, sizeof(loop6)));

  // /etc/hosts maps localhost; the system resolver answers without a network.
  NetAddress named;
  ASSERT_TRUE(ResolveAddress(named, "localhost", false));
  EXPECT_TRUE(named.Family() == AF_INET || named.Family() == AF_INET6);
}

// A lookup that blocks until the test opens it, then answers as told.
struct LookupGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool succeed = false;
  std::atomic<int> calls{0};

  void Open(bool ok) {
    {
      // Both fields change under the mutex the lookup holds while testing them, so a lookup about
      // to wait cannot miss the notification or see open without its answer.
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
      succeed = ok;
    }
    cv.notify_all();
  }
};

class DnsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = std::make_shared<LookupGate>();
    // The lambda takes its own shared pointer, so the gate stays alive for a lookup that outlasts
    // the fixture.
    auto gate = gate_;
    cache().SetLookupFunction([gate](NetAddress& out, const std::string&) {
      // Counted before blocking, so a test can tell that a lookup has begun while the gate is
      // still shut.
      ++gate->calls;
      std::unique_lock<std::mutex> lock(gate->mutex);
      // The ten seconds are real time, a limit against hanging. If they run out, succeed is still
      // false and the lookup fails.
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
      return gate->succeed && ResolveAddress(out, "10.1.2.3", true);
    });
  }
  void TearDown() override {
    // Opening comes first, since a test may leave a lookup blocked and the idle wait would then
    // time out.
    gate_->Open(false);
    EXPECT_TRUE(cache().WaitLookupsIdle(5000));
    cache().SetLookupFunction(nullptr);
    // The cache is the process's one: let everything this test stored expire,
    // so that the test can run again in the same process.
    clock_.AdvanceMs(3600 * 1000);
    cache().Sweep();
  }
  DnsCache& cache() { return DnsCache::Instance(); }
  // Lets the lookups end, then waits until none runs.
  void Finish(bool ok) {
    gate_->Open(ok);
    ASSERT_TRUE(cache().WaitLookupsIdle(5000));
  }

  ScopedManualClock clock_;
  std::shared_ptr<LookupGate> gate_;
};

TEST_F(DnsCacheTest, NumericHostIsStoredAndExpiresAfter300Seconds) {
  NetAddress a;
  ASSERT_TRUE(cache().Resolve("127.0.0.2", a));
  EXPECT_EQ(a.addr.v4.sin_addr.s_addr, inet_addr("127.0.0.2"));
  EXPECT_TRUE(cache().IsCached("127.0.0.2"));
  // The limit is inclusive: at exactly 300 s the entry survives a sweep, at 301 s it is dropped.
  clock_.AdvanceMs(300000);
  cache().Sweep();
  EXPECT_TRUE(cache().IsCached("127.0.0.2"));
  clock_.AdvanceMs(1000);
  cache().Sweep();
  EXPECT_FALSE(cache().IsCached("127.0.0.2"));
  ASSERT_TRUE(cache().Resolve("127.0.0.2", a));
  EXPECT_EQ(gate_->calls, 0) << "numeric hosts need no lookup";
}

TEST_F(DnsCacheTest, ConcurrentAsksShareOneLookup) {
  NetAddress a;
  // The gate is shut, so both calls return false without waiting and the second finds the first
  // lookup still pending.
  EXPECT_FALSE(cache().Resolve("plans.one.test", a));
  EXPECT_FALSE(cache().Resolve("plans.one.test", a));
  Finish(true);
  EXPECT_EQ(gate_->calls, 1);
  ASSERT_TRUE(cache().Resolve("plans.one.test", a));
  EXPECT_EQ(a.addr.v4.sin_addr.s_addr, inet_addr("10.1.2.3"));
}

TEST_F(DnsCacheTest, FailedLookupHoldsFiveSecondsThenRetries) {
  NetAddress a;
  EXPECT_FALSE(cache().Resolve("plans.fail.test", a));
  Finish(false);
  // At 5 s the mark still holds; the further second makes it 6 s, and the next Resolve starts
  // lookup number two.
  clock_.AdvanceMs(5000);
  cache().Sweep();
  EXPECT_FALSE(cache().Resolve("plans.fail.test", a));
  EXPECT_EQ(gate_->calls, 1) << "the failure mark holds off a new lookup";
  clock_.AdvanceMs(1000);
  cache().Sweep();
  EXPECT_FALSE(cache().Resolve("plans.fail.test", a));
  ASSERT_TRUE(cache().WaitLookupsIdle(5000));
  EXPECT_EQ(gate_->calls, 2);
}

TEST_F(DnsCacheTest, ResolveWaitWaitsForALookupAndClearsAFailure) {
  NetAddress a;
  // A failure mark: the waiting caller gets false at once and clears it.
  EXPECT_FALSE(cache().Resolve("plans.wait.test", a));
  Finish(false);
  EXPECT_FALSE(cache().ResolveWait("plans.wait.test", a));
  // The gate is already open; this only switches the answer to success.
  gate_->Open(true);
  // The mark is gone, so this starts a new lookup, which now succeeds.
  EXPECT_TRUE(cache().ResolveWait("plans.wait.test", a));
  EXPECT_EQ(a.addr.v4.sin_addr.s_addr, inet_addr("10.1.2.3"));
  EXPECT_EQ(gate_->calls, 2);
}

TEST_F(DnsCacheTest, ResolveWaitGivesUpAfterFiveSeconds) {
  NetAddress a;
  std::atomic<bool> done{false};
  // Starts as true so that the final false can only come from ResolveWait.
  std::atomic<bool> result{true};
  std::thread waiter([&] {
    result = cache().ResolveWait("plans.slow.test", a);
    done = true;
  });
  // The clock moves only after the lookup has begun. The gate stays shut, so the waiter is
  // released by the 5001 ms step, not by an answer.
  EXPECT_TRUE(test::WaitFor([&] { return gate_->calls > 0; }));
  clock_.AdvanceMs(5001);
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace Velmar
