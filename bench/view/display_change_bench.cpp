// One display-settings change from request to resume: without a render thread,
// and with a thread acting the render loop's pause and idle steps, so the
// figure is the whole pause hand-shake.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "view/display_change.h"
#include "view/render_thread.h"

namespace {

void BM_ChangeDisplaySettings(benchmark::State& state) {
  const bool threaded = state.range(0) != 0;
  std::thread loop;
  if (threaded) {
    Velmar::RenderThread::ClearStop();
    Velmar::RenderThread::SetThreaded(true);
    loop = std::thread([] {
      while (!Velmar::RenderThread::StopRequested()) {
        Velmar::RenderThread::HonourPause();
        Velmar::RenderThread::ClearAbort();
        Velmar::RenderThread::WaitForWork(std::chrono::milliseconds(500));
      }
    });
  }
  int value = 0;
  for (auto _ : state) {
    Velmar::ChangeDisplaySettings([&value] { ++value; }, {});
  }
  benchmark::DoNotOptimize(value);
  if (threaded) {
    Velmar::RenderThread::RequestStop();
    loop.join();
    Velmar::RenderThread::SetThreaded(false);
    Velmar::RenderThread::ClearStop();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ChangeDisplaySettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
