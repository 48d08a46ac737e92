/*
 * Checks how a TaskManager runs posted tasks, holds back those over a kind's limit, cancels them
 * and shuts down. Most tests post gated tasks that share one Probe: a task's Run blocks on the
 * probe's condition variable until the test releases its id or cancels it, which lets a test
 * freeze the manager in a known state. Finished tasks are collected when the test's own thread
 * calls Pump, and their Complete then writes to the probe. Tasks hold a reference to the probe, so
 * each test declares it before the manager and it is destroyed last.
 */
#include "net/task_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/async_task.h"
#include "net/task_http.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"

namespace Velmar {
namespace {

using http_test::WaitUntil;

// What the tasks of one test report back.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  // Ids are never removed, so a release that comes before the task's Run has started still counts.
  std::set<int> released;             // mutex: ids whose Run may return
  std::vector<int> completed;         // mutex
  std::map<int32_t, int> running;     // mutex: per kind
  std::map<int32_t, int> maxRunning;  // mutex: per kind
  // Counts entries into Run, before any waiting, so tasks held at the gate are included.
  std::atomic<int> started{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> completedOffThread{0};
  // Taken when the probe is built, so the thread that creates the probe must be the one that
  // pumps.
  std::thread::id pumpThread = std::this_thread::get_id();

  void Release(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    released.insert(id);
    // All gated tasks wait on this one condition for different ids, so waking a single waiter
    // could pick the wrong one and leave the released task asleep.
    changed.notify_all();
  }
  // Returns a copy, so callers can compare it without holding the mutex.
  std::vector<int> Completed() {
    std::lock_guard<std::mutex> lock(mutex);
    return completed;
  }
};

// A task whose Run holds until the test releases its id or it is cancelled.
class GateTask : public AsyncTask {
 public:
  GateTask(Probe& probe, int id, int32_t kind, uint32_t limit, int32_t tagValue = 0, bool gated = true,
           bool cancellable = true)
      : probe_(probe), id_(id), kind_(kind), limit_(limit), gated_(gated), cancellable_(cancellable) {
    tag = tagValue;
  }
  ~GateTask() override { ++probe_.destroyed; }

  int32_t Kind() const override { return kind_; }
  uint32_t MaxConcurrent() const override { return limit_; }
  // The flag is set under the probe's mutex although it is atomic: otherwise the change could fall
  // between a waiter's check of its predicate and its sleep, and the wake would be lost. It is
  // atomic because IsCancelled reads it without the lock.
  void Cancel() override {
    // The flag stays unset here, so IsCancelled keeps returning false and only Release can open
    // the gate.
    if (!cancellable_) return;
    std::lock_guard<std::mutex> lock(probe_.mutex);
    cancelled_ = true;
    probe_.changed.notify_all();
  }
  bool IsCancelled() const override { return cancelled_.load(); }
  void Run() override {
    ++probe_.started;
    std::unique_lock<std::mutex> lock(probe_.mutex);
    // Counted under the mutex, which the wait below gives up, so several Runs of a kind can be
    // inside at once and the peak is real.
    const int now = ++probe_.running[kind_];
    probe_.maxRunning[kind_] = std::max(probe_.maxRunning[kind_], now);
    if (gated_) {
      probe_.changed.wait(lock, [this] { return probe_.released.count(id_) > 0 || cancelled_.load(); });
    } else {
      // Dropping the lock while still counted gives other Runs the chance to overlap. If it were
      // held throughout, the peak could never exceed 1 and the limit checks would prove nothing.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    // Lowered before the throw, so a failing Run leaves the count balanced; unwinding then
    // releases the lock.
    --probe_.running[kind_];
    if (throws_) throw std::runtime_error("run failed");
  }
  void Complete() override {
    if (std::this_thread::get_id() != probe_.pumpThread) ++probe_.completedOffThread;
    std::lock_guard<std::mutex> lock(probe_.mutex);
    probe_.completed.push_back(id_);
  }

  // Set before the task is posted, as Run reads it without synchronisation of its own.
  bool throws_ = false;

 private:
  Probe& probe_;
  const int id_;
  const int32_t kind_;
  const uint32_t limit_;
  const bool gated_;
  const bool cancellable_;
  std::atomic<bool> cancelled_{false};
};

std::unique_ptr<GateTask> Gate(Probe& p, int id, int32_t kind, uint32_t limit, int32_t tag = 0) {
  return std::make_unique<GateTask>(p, id, kind, limit, tag);
}

// Pumps until pred holds (bounded).
bool PumpUntil(TaskManager& m, const std::function<bool()>& pred, int timeoutMs = 20000) {
  return WaitUntil(
      [&] {
        m.Pump();
        return pred();
      },
      timeoutMs);
}

TEST(TaskManager, FifthDownloadStartsOnlyAfterOneOfFourFinished) {
  Probe p;
  TaskManager m;
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(m.Post(Gate(p, id, 4, 4)));
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 4; }));
  m.Pump();
  // This wait is expected to run out: it gives a wrongly started fifth task 100 ms to show itself.
  EXPECT_FALSE(WaitUntil([&] { return p.started.load() == 5; }, 100));
  EXPECT_TRUE(m.HasTask(4));

  // Releasing an id from the middle shows that any finished task frees a slot, not just the
  // oldest.
  p.Release(2);
  ASSERT_TRUE(PumpUntil(m, [&] { return p.Completed().size() == 1; }));
  EXPECT_EQ(p.Completed(), std::vector<int>{2});
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 5; }));
  for (int id : {1, 3, 4, 5}) p.Release(id);
  ASSERT_TRUE(PumpUntil(m, [&] { return p.Completed().size() == 5; }));
  EXPECT_EQ(p.maxRunning[4], 4);
  EXPECT_FALSE(m.HasTask(4));
  EXPECT_EQ(p.destroyed.load(), 5);
}

// A second thread posts, asks and withdraws while this one pumps: every task
// completes or goes exactly once, and completions stay on this thread. The
// tasks hold until released, so the poster's pointers stay valid.
TEST(TaskManager, PostHasTaskAndCancelTaskWorkFromAnotherThread) {
  Probe p;
  TaskManager m;
  constexpr int kTasks = 200;
  std::atomic<bool> done{false};
  std::atomic<int> withdrawn{0};
  std::thread poster([&] {
    for (int id = 0; id < kTasks; ++id) {
      auto task = Gate(p, id, 7, 2);
      // Taken before the move, since the unique_ptr is empty afterwards.
      const AsyncTask* raw = task.get();
      EXPECT_TRUE(m.Post(std::move(task)));
      EXPECT_TRUE(m.HasTask(7));
      // Ids 0, 5, ... 195 are withdrawn, 40 of 200. Some may be running and others still queued;
      // CancelTask must return true for both.
      if (id % 5 == 0 && m.CancelTask(raw)) ++withdrawn;
    }
    done.store(true);
  });
  ASSERT_TRUE(PumpUntil(m, [&] { return done.load(); }));
  // Joined before any release: once ids are released, a Pump may delete tasks whose raw pointers
  // the poster would still be using.
  poster.join();
  for (int id = 0; id < kTasks; ++id) p.Release(id);
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(7); }));
  EXPECT_EQ(p.destroyed.load(), kTasks);
  EXPECT_EQ(withdrawn.load(), kTasks / 5);
  // The 160 completed and 40 withdrawn tasks add up to 200, so none was both completed and
  // withdrawn, and none was lost.
  EXPECT_EQ(int(p.Completed().size()) + withdrawn.load(), kTasks);
  EXPECT_EQ(p.completedOffThread.load(), 0);
}

TEST(TaskManager, LimitsHoldUnderAThousandTasks) {
  Probe p;
  TaskManager m;
  // Kind to limit. Kind 3 posts with a limit of 0, which must not keep its tasks from running; its
  // peak is not checked.
  const std::map<int32_t, uint32_t> limits = {{1, 1}, {2, 3}, {3, 0}};
  std::map<int32_t, std::vector<int>> postedByKind;
  for (int id = 0; id < 1000; ++id) {
    // Ids 0, 1, 2, 3 give kinds 1, 2, 3, 1, so kind 1 gets 334 tasks and the others 333 each.
    const int32_t kind = 1 + id % 3;
    postedByKind[kind].push_back(id);
    ASSERT_TRUE(m.Post(std::make_unique<GateTask>(p, id, kind, limits.at(kind), 0, false)));
  }
  ASSERT_TRUE(PumpUntil(
      m, [&] { return p.Completed().size() == 1000; }, 60000));
  EXPECT_EQ(p.completedOffThread.load(), 0);
  EXPECT_EQ(p.maxRunning[1], 1);
  // Only an upper bound, because whether three ungated Runs ever overlap depends on scheduling.
  EXPECT_LE(p.maxRunning[2], 3);
  const std::vector<int> completed = p.Completed();
  // With 1000 entries in the list, 1000 distinct ids mean that no task completed twice.
  EXPECT_EQ(std::set<int>(completed.begin(), completed.end()).size(), 1000u);
  // A kind that runs one at a time completes in the order it was posted.
  std::vector<int> kindOne;
  for (int id : completed) {
    if (id % 3 == 0) kindOne.push_back(id);
  }
  EXPECT_EQ(kindOne, postedByKind[1]);
  EXPECT_FALSE(m.HasTask(1) || m.HasTask(2) || m.HasTask(3));
  EXPECT_EQ(p.destroyed.load(), 1000);
}

TEST(TaskManager, HasTaskUntilThePumpThatCollectsIt) {
  Probe p;
  TaskManager m;
  EXPECT_FALSE(m.Post(nullptr));
  ASSERT_TRUE(m.Post(Gate(p, 1, 6, 0)));
  EXPECT_TRUE(m.HasTask(6));
  // The task has the default tag 0, so asking for its kind with another tag finds nothing.
  EXPECT_FALSE(m.HasTask(6, 77));
  p.Release(1);
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 1; }));
  ASSERT_TRUE(PumpUntil(m, [&] { return !p.Completed().empty(); }));
  EXPECT_FALSE(m.HasTask(6));
}

TEST(TaskManager, CancelDeletesQueuedTasksAndStopsRunningOnesWithoutComplete) {
  Probe p;
  TaskManager m;
  for (int id = 1; id <= 6; ++id) m.Post(Gate(p, id, 4, 4));
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 4; }));
  m.Cancel(4, false, 0);
  // Checked without a Pump in between: queued tasks are deleted inside Cancel, while the four
  // running ones stay until a Pump collects them.
  EXPECT_EQ(p.destroyed.load(), 2);  // the two queued at once
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(4); }));
  EXPECT_TRUE(p.Completed().empty());
  EXPECT_EQ(p.destroyed.load(), 6);
  // Still 4, so the slots freed by the cancelled tasks were not given to the deleted ones.
  EXPECT_EQ(p.started.load(), 4);
}

TEST(TaskManager, CancelByTagTouchesOnlyThatTag) {
  Probe p;
  TaskManager m;
  m.Post(Gate(p, 1, 4, 1, 10000));  // runs
  m.Post(Gate(p, 2, 4, 1, 10000));  // queued
  m.Post(Gate(p, 3, 4, 1, 55));     // queued
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 1; }));
  EXPECT_TRUE(m.HasTask(4, 55));
  EXPECT_FALSE(m.HasTask(4, 56));
  // Deletes only task 2, which is queued with this tag. Task 1 is spared by the flag and task 3 by
  // its tag.
  m.Cancel(4, true, 10000);  // keeps the running one
  EXPECT_EQ(p.destroyed.load(), 1);
  EXPECT_TRUE(m.HasTask(4, 10000));
  m.Cancel(4, false, 10000);
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(4, 10000); }));
  // No Pump is needed here: the one that collected task 1 was enough to get task 3 going.
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 2; }));  // task 3 took the free slot
  p.Release(3);
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(4); }));
  EXPECT_EQ(p.Completed(), std::vector<int>{3});
}

TEST(TaskManager, CancelTaskWithAProbe) {
  Probe p;
  TaskManager m;
  m.Post(Gate(p, 1, 5, 1));
  m.Post(Gate(p, 2, 5, 1));
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 1; }));
  // Never posted; it only serves as the pattern that CancelTask compares with the manager's tasks.
  GateTask probe(p, 99, 5, 1);        // SameAs: same kind
  EXPECT_TRUE(m.CancelTask(&probe));  // the queued one goes first
  EXPECT_EQ(p.destroyed.load(), 1);
  // Task 1 is only told to stop here and remains the manager's until a Pump collects it.
  EXPECT_TRUE(m.CancelTask(&probe));  // then the running one is cancelled
  GateTask other(p, 98, 7, 1);
  EXPECT_FALSE(m.CancelTask(&other));
  EXPECT_FALSE(m.CancelTask(nullptr));
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(5); }));
  EXPECT_TRUE(p.Completed().empty());
}

TEST(TaskManager, RunThatThrowsFailsAndFreesItsSlot) {
  Probe p;
  TaskManager m;
  auto failing = Gate(p, 1, 8, 1);
  failing->throws_ = true;
  m.Post(std::move(failing));
  // With a limit of 1 this task can run only if the throwing one gives its slot back.
  m.Post(Gate(p, 2, 8, 1));
  p.Release(1);
  p.Release(2);
  ASSERT_TRUE(PumpUntil(m, [&] { return !m.HasTask(8); }));
  // The failed task is deleted without Complete, and its exception does not reach the pumping
  // thread.
  EXPECT_EQ(p.Completed(), std::vector<int>{2});
  EXPECT_EQ(p.destroyed.load(), 2);
}

TEST(TaskManager, ShutdownDrainsAndWaitsForTasksThatIgnoreCancel) {
  Probe p;
  TaskManager m;
  m.Post(std::make_unique<GateTask>(p, 1, 9, 1, 0, true, /*cancellable=*/false));
  m.Post(Gate(p, 2, 9, 1));   // queued: deleted by the shutdown
  m.Post(Gate(p, 3, 10, 0));  // cancelled by the shutdown
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 2; }));
  // Shutdown blocks this thread, so another one must open the gate. It waits for the first
  // deletion, which shows that the shutdown is under way.
  std::thread releaser([&] {
    WaitUntil([&] { return p.destroyed.load() >= 1; });
    p.Release(1);
  });
  m.Shutdown();
  releaser.join();
  // Task 1 ignored its cancel and ended normally within the shutdown, so it still completes, and
  // with no Pump call from the test.
  EXPECT_EQ(p.Completed(), std::vector<int>{1});
  EXPECT_EQ(p.destroyed.load(), 3);
  EXPECT_FALSE(m.HasTask(9) || m.HasTask(10));
}

// A task that ignores its cancel cannot hold the end: Shutdown gives up on
// it after its bound, and a later Pump deletes it once its Run has
// returned, without Complete.
TEST(TaskManager, ShutdownGivesUpOnATaskThatIgnoresCancelAfterItsBound) {
  Probe p;
  TaskManager m;
  m.Post(std::make_unique<GateTask>(p, 1, 9, 1, 0, true, /*cancellable=*/false));
  ASSERT_TRUE(WaitUntil([&] { return p.started.load() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  m.Shutdown(std::chrono::milliseconds(300));
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(tookMs, 300);
  // The upper bound is loose to allow for a slow machine; the lower one shows that the full 300 ms
  // was waited.
  EXPECT_LT(tookMs, 5000);
  EXPECT_FALSE(m.HasTask(9)) << "left behind, no longer the manager's";
  EXPECT_EQ(p.destroyed.load(), 0) << "its Run still runs";
  p.Release(1);
  ASSERT_TRUE(PumpUntil(m, [&] { return p.destroyed.load() == 1; }));
  EXPECT_TRUE(p.Completed().empty());
  // The manager goes on as before.
  m.Post(Gate(p, 2, 9, 1));
  p.Release(2);
  ASSERT_TRUE(PumpUntil(m, [&] { return p.Completed() == std::vector<int>{2}; }));
}

// The end with a request in flight whose reply trickles: the shutdown
// cancels it, and its socket wait wakes at once, whatever the server does.
TEST(TaskManager, ShutdownWithAStalledRequestInFlightEndsPromptly) {
  http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(3000, 'b'), 200);
  TaskManager m;
  auto task = std::make_unique<TaskHttp>();
  task->http().port = server.port();
  std::atomic<int> completes{0};
  task->complete = [&completes] { ++completes; };
  ASSERT_TRUE(m.Post(std::move(task)));
  // Waits until part of the body has been sent, so that the shutdown meets a reply in progress and
  // not a request that has yet to connect.
  ASSERT_TRUE(WaitUntil([&] { return server.trickledBytes() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  m.Shutdown();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(tookMs, 2000);
  EXPECT_EQ(completes.load(), 0) << "a cancelled task does not complete";
  EXPECT_TRUE(WaitUntil([&] { return server.Idle(); })) << "the connection was closed";
}

TEST(TaskManager, TaskHttpCollectsTheBody) {
  http_test::ScriptedServer server([](int fd, int) {
    http_test::ReceivedRequest r;
    if (!http_test::ReadRequest(fd, r)) return;
    http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nblocks");
  });
  TaskManager m;
  auto task = std::make_unique<TaskHttp>();
  // Fetched before the task is moved away; sharing ownership keeps the body readable after the
  // manager has deleted the task.
  std::shared_ptr<std::string> text = task->response();
  std::atomic<int> completes{0};
  task->http().port = server.port();
  task->http().path = "/getblocklist";
  // The request's own callback and the task's complete are separate, and both must fire.
  task->http().OnComplete = [&completes](HttpCli&) { ++completes; };
  std::atomic<bool> completed{false};
  task->complete = [&completed] { completed = true; };
  ASSERT_TRUE(m.Post(std::move(task)));
  ASSERT_TRUE(PumpUntil(m, [&] { return completed.load(); }));
  EXPECT_EQ(completes.load(), 1);
  EXPECT_EQ(*text, "blocks");
}

TEST(TaskManager, OnTheCallingThreadATaskRunsInPostAndAQueuedOneInThePump) {
  TaskManager m;
  // Set before the first Post, so no task of this test goes to another thread.
  m.SetRunOnCallingThread(true);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> events;  // this thread only
  auto task = [&](int id) {
    auto t = std::make_unique<TaskBase>();
    t->kind = 9;
    t->limit = 1;
    t->run = [&events, caller, id] {
      events.push_back((std::this_thread::get_id() == caller ? "run " : "run elsewhere ") + std::to_string(id));
    };
    t->complete = [&events, id] { events.push_back("complete " + std::to_string(id)); };
    return t;
  };
  ASSERT_TRUE(m.Post(task(1)));
  ASSERT_TRUE(m.Post(task(2)));  // waits for the kind's one slot
  // Task 1 has already run inside Post, yet it holds the slot until a Pump collects it, so task 2
  // has to wait.
  EXPECT_EQ(events, (std::vector<std::string>{"run 1"}));
  EXPECT_TRUE(m.HasTask(9));
  m.Pump();
  // One Pump completes task 1 and then runs task 2 in the freed slot, but leaves the completion of
  // task 2 to the next Pump.
  EXPECT_EQ(events, (std::vector<std::string>{"run 1", "complete 1", "run 2"}));
  m.Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"run 1", "complete 1", "run 2", "complete 2"}));
  EXPECT_FALSE(m.HasTask(9));
}

TEST(TaskManager, TaskBaseFallsBackWhenCallablesAreEmpty) {
  TaskBase a, b;
  a.kind = 3;
  b.kind = 3;
  // With no sameAs set, two tasks of the same kind count as the same.
  EXPECT_TRUE(a.SameAs(&b));
  EXPECT_FALSE(a.SameAs(nullptr));
  EXPECT_FALSE(a.IsCancelled());
  // With no callables assigned, these three calls pass simply by returning.
  a.Cancel();
  a.Run();
  a.Complete();
  // Once set, the callable decides, even though the kinds are still equal.
  a.sameAs = [](const AsyncTask*) { return false; };
  EXPECT_FALSE(a.SameAs(&b));
}

}  // namespace
}  // namespace Velmar
