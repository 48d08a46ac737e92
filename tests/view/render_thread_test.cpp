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
