#include "view/render_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "view/display_change.h"

namespace Velmar {
namespace {

TEST(RenderThreadTest, WithoutAThreadNothingPausesOrAborts) {
  ASSERT_FALSE(RenderThread::Threaded());
  RequestRenderPause();
  RenderThread::Wake();
  EXPECT_EQ(RenderThread::State(), RenderState::Running);
  EXPECT_FALSE(IsRenderAborted());
  int ran = 0;
  RenderThread::RunPaused([&ran] { ++ran; });
  EXPECT_EQ(ran, 1);
}

// A thread acting the render loop: pause step, abort clear, one "render" that
// reads what the changes write, and now and then the idle wait. Changes run
// on this thread while a third thread wakes both conditions at random, as
// spurious wake-ups would; no change may overlap a render.
TEST(RenderThreadTest, APausedChangeNeverOverlapsARenderStep) {
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  std::atomic<bool> rendering{false};
  std::atomic<bool> changing{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> steps{0};
  std::atomic<bool> done{false};
  int setting = 0;  // written by changes, read by renders: no lock but the hand-shake

  std::thread renderer([&] {
    std::mt19937 rng(11);
    while (true) {
      RenderThread::HonourPause();
      if (RenderThread::StopRequested()) break;
      RenderThread::ClearAbort();
      rendering.store(true);
      if (changing.load()) ++overlaps;
      const int seen = setting;
      for (int i = 0; i < 200 && !IsRenderAborted(); ++i) {
        if (setting != seen) ++overlaps;
      }
      if (changing.load()) ++overlaps;
      rendering.store(false);
      ++steps;
      if (rng() % 4 == 0) RenderThread::WaitForWork(std::chrono::milliseconds(1));
    }
  });
  std::thread waker([&] {
    std::mt19937 rng(5);
    while (!done.load()) {
      RenderThread::WakeAllWaiters();
      if (rng() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 50));
    }
  });

  for (int i = 0; i < 1500; ++i) {
    ChangeDisplaySettings(
        [&] {
          changing.store(true);
          if (rendering.load()) ++overlaps;
          ++setting;
          changing.store(false);
        },
        {});
    EXPECT_EQ(RenderThread::State(), RenderState::Running);
    if (i % 3 == 0) RenderThread::Wake();
  }
  done.store(true);
  RenderThread::RequestStop();
  renderer.join();
  waker.join();
  RenderThread::SetThreaded(false);
  RenderThread::ClearStop();
  RenderThread::ClearAbort();

  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(setting, 1500);
  EXPECT_GT(steps.load(), 0);
}

TEST(RenderThreadTest, NestedPausesResumeOnlyAtTheOutermost) {
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  std::atomic<bool> paused{false};
  std::thread renderer([&] {
    while (!RenderThread::StopRequested()) {
      RenderThread::HonourPause();
      RenderThread::WaitForWork(std::chrono::milliseconds(1));
    }
  });
  RenderThread::RunPaused([&] {
    EXPECT_EQ(RenderThread::State(), RenderState::Paused);
    RenderThread::RunPaused([] {});
    EXPECT_EQ(RenderThread::State(), RenderState::Paused);
    paused.store(true);
  });
  EXPECT_TRUE(paused.load());
  EXPECT_EQ(RenderThread::State(), RenderState::Running);
  RenderThread::RequestStop();
  renderer.join();
  RenderThread::SetThreaded(false);
  RenderThread::ClearStop();
  RenderThread::ClearAbort();
}

// A thread acting the render loop in its order of steps (pause step, stop
// check, abort clear, choose, abort check, then a step or the idle wait).
// Its step draws until it is aborted; a step that runs to its bound instead
// is a request that was lost. Idle, it finds no chart and waits for work for
// longer than any test runs.
class LoopActor {
 public:
  explicit LoopActor(bool idle) : idle_(idle) {
    RenderThread::ClearStop();
    RenderThread::SetThreaded(true);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopActor() {
    RenderThread::RequestStop();
    thread_.join();
    RenderThread::SetThreaded(false);
    RenderThread::ClearStop();
    RenderThread::ClearAbort();
  }
  LoopActor(const LoopActor&) = delete;
  LoopActor& operator=(const LoopActor&) = delete;

  // Blocks until the thread is inside a step (or its idle wait).
  void AwaitBusy() const {
    while (!busy_.load()) std::this_thread::yield();
  }
  int lostRequests() const { return lost_.load(); }

 private:
  void Run() {
    while (true) {
      RenderThread::HonourPause();
      if (RenderThread::StopRequested()) break;
      RenderThread::ClearAbort();
      if (IsRenderAborted()) continue;
      busy_.store(true);
      if (idle_) {
        RenderThread::WaitForWork(std::chrono::milliseconds(120000));
      } else {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!IsRenderAborted()) {
          if (std::chrono::steady_clock::now() > bound) {
            ++lost_;
            break;
          }
          std::this_thread::yield();
        }
      }
      busy_.store(false);
      if (RenderThread::StopRequested()) break;
    }
  }

  const bool idle_;
  std::atomic<bool> busy_{false};
  std::atomic<int> lost_{0};
  std::thread thread_;
};

// Every pause request is granted at the step's next abort check, however
// the requests follow one another: two back to back (the second made before
// the thread woke from the first), one made while a step draws, one made
// while the thread waits for work. Each change runs with the thread paused.
TEST(RenderThreadTest, EveryPauseRequestIsGrantedAtTheNextAbortCheck) {
  struct Case {
    const char* name;
    bool idle;
    bool awaitStep;  // wait until the thread is inside a step before asking
    int requests;    // asked one right after the other
  };
  const Case cases[] = {
      {"two back to back", false, false, 2},     {"back to back, many", false, false, 6},
      {"during a step", false, true, 1},         {"two during a step", false, true, 2},
      {"while waiting for work", true, true, 1}, {"two while waiting", true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopActor loop(c.idle);
    int granted = 0;
    for (int round = 0; round < 40 && loop.lostRequests() == 0; ++round) {
      if (c.awaitStep) loop.AwaitBusy();
      for (int i = 0; i < c.requests; ++i) {
        RenderThread::RunPaused([&granted] {
          if (RenderThread::State() == RenderState::Paused) ++granted;
        });
      }
    }
    EXPECT_EQ(granted, 40 * c.requests);
    EXPECT_EQ(loop.lostRequests(), 0);
  }
}

// A stop made while a pause request waits leaves nothing pending: the next
// thread renders rather than reading an abort that no one will clear.
TEST(RenderThreadTest, AStopVoidsAPendingPauseRequest) {
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  RequestRenderPause();
  EXPECT_TRUE(IsRenderAborted());
  RenderThread::RequestStop();
  RenderThread::SetThreaded(false);
  RenderThread::ClearStop();
  RenderThread::ClearAbort();
  RenderThread::SetThreaded(true);
  EXPECT_EQ(RenderThread::State(), RenderState::Running);
  EXPECT_FALSE(IsRenderAborted());
  RenderThread::SetThreaded(false);
}

TEST(RenderThreadTest, RedrawRequestWakesAWaitingThreadOnce) {
  RenderThread::RequestRedraw();  // not threaded: nothing to wake
  EXPECT_FALSE(RenderThread::TakeRedrawRequest());

  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  RenderThread::ClearAbort();
  std::atomic<bool> woken{false};
  std::thread renderer([&] {
    // Long enough that only the request can end the wait in time.
    RenderThread::WaitForWork(std::chrono::milliseconds(60000));
    woken.store(RenderThread::TakeRedrawRequest());
  });
  RenderThread::RequestRedraw();
  renderer.join();
  EXPECT_TRUE(woken.load());
  EXPECT_FALSE(RenderThread::TakeRedrawRequest());
  RenderThread::SetThreaded(false);
}

}  // namespace
}  // namespace Velmar
