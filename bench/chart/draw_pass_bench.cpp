// Costs of the draw-pass machinery per render: recording 100 000 shared-edge
// marks (from the pool and from the heap), filling a 1 000-point polygon into
// the coverage mask of a 1920 x 1080 view, and de-cluttering 2 000 labels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chart/coverage_mask.h"
#include "chart/label_target.h"
#include "chart/s57_draw.h"
#include "chart/small_object_pool.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/label_declutter.h"
#include "s52/inst.h"

namespace {

// Times three steps of a render separately: recording edge marks, filling a polygon into a mask
// and de-cluttering labels. The polygon and the labels are prepared before their timing loops, and
// the pass, mask or declutter is reset in each iteration so that the work repeats. The edge
// benchmark replaces the global small-object pool while it runs and restores the previous one
// afterwards.
constexpr int32_t kMarks = 100000;

// Arg 1: the pool serves the marks; 0: the heap.
void BM_AddEdge(benchmark::State& state) {
  Velmar::SmallObjectPool pool;
  Velmar::SmallObjectPool* previous = Velmar::smallObjectPool;
  Velmar::smallObjectPool = state.range(0) != 0 ? &pool : nullptr;
  Velmar::InstList list;
  list.Append(std::make_unique<Velmar::InstLS>());
  Velmar::S57Draw pass;
  for (auto _ : state) {
    // The first argument differs for every mark and ends at 99 999 * 16 = 1 599 984, well within
    // int32_t; the masked one cycles through 0 to 7.
    for (int32_t i = 0; i < kMarks; ++i) pass.AddEdge(i * 16, 16, 1, 0, uint8_t(i & 7), &list, i);
    benchmark::DoNotOptimize(pass.edgeMap.size());
    // Runs while the pool chosen for this benchmark is still installed; the previous one returns
    // only after the last iteration.
    pass.Reset();
  }
  Velmar::smallObjectPool = previous;
  state.SetItemsProcessed(state.iterations() * kMarks);
}
BENCHMARK(BM_AddEdge)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A star of 1 000 points reaching over most of the view.
void BM_FillPolygon(benchmark::State& state) {
  Velmar::GeometryI star;
  for (int i = 0; i < 1000; ++i) {
    const double a = Velmar::kTwoPi * i / 1000;
    const double r = i % 2 == 0 ? 520 : 380;
    // Radii alternate between 520 and 380, and x is stretched by 1.7. The tips reach x from 76 to
    // 1844 and y from 20 to 1060, so the star stays inside the view.
    star.AddPoint(int32_t(960 + r * 1.7 * std::cos(a)), int32_t(540 + r * std::sin(a)));
  }
  Velmar::CoverageMask mask;
  for (auto _ : state) {
    mask.Reset(Velmar::RectI{0, 0, 1920, 1080});
    mask.FillPolygon(star, false);
    benchmark::DoNotOptimize(mask.bits().data());
  }
}
BENCHMARK(BM_FillPolygon)->Unit(benchmark::kMicrosecond);

// Measures every character 7 pixels wide and 14 high; draws nothing.
class MeasureOnly : public Velmar::LabelTarget {
 public:
  void SetStyle(const Velmar::LabelStyle&) override {}
  Velmar::RectF Measure(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    return Velmar::RectF{x, y, x + 7.0f * float(text.size()), y + 14};
  }
  void Draw(float, float, float, std::u16string_view, int, int, int8_t, int8_t) override {}
};

void BM_DeclutterLabels(benchmark::State& state) {
  constexpr int kLabels = 2000;
  std::vector<std::u16string> texts;
  std::vector<int32_t> keys;
  std::vector<Velmar::IntPoint> at;
  uint32_t seed = 7;
  for (int i = 0; i < kLabels; ++i) {
    seed = seed * 1103515245u + 12345u;
    // At most 500 different names for 2000 labels, so many labels share a name and with it a key.
    const std::string name = "Buoy " + std::to_string(seed % 500);
    texts.emplace_back(name.begin(), name.end());
    keys.push_back(Velmar::LabelKey(name));
    // The shifts leave 24 and 12 bits, so both casts are non-negative and the remainders stay
    // within the view.
    at.push_back({int32_t(seed >> 8) % 1920, int32_t(seed >> 20) % 1080});
  }
  MeasureOnly target;
  Velmar::LabelDeclutter declutter;
  Velmar::InstTX tx;
  int64_t drawn = 0;
  for (auto _ : state) {
    declutter.Reset();
    for (int i = 0; i < kLabels; ++i) {
      drawn += Velmar::DrawLabelDecluttered(target, declutter, Velmar::RectI{0, 0, 1920, 1080}, float(at[i].x),
                                            float(at[i].y), 0, texts[i], keys[i], tx);
    }
  }
  // The sum covers all iterations, so the division gives the average number drawn in one pass over
  // the labels.
  state.counters["drawn"] = double(drawn) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_DeclutterLabels)->Unit(benchmark::kMillisecond);

}  // namespace
