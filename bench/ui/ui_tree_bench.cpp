// Speed of the UI toolkit's tree walks: the anchor layout of 2 000 views when
// every anchor refers to a view placed earlier (one pass) and when each refers
// to the next sibling (one view per pass, the worst order); drawing a tree of
// 500 framed and labelled views into a 1920 x 1080 image, reported also as a
// share of a 16 ms frame; and hit tests at 10 000 points.
#include <benchmark/benchmark.h>

#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace {

using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr uint32_t kFirstId = 1000;

// A view of fixed size in pixels whose left edge hangs off the right edge of
// the view with refId (the root group for 0), wrapping onto a grid.
uiView* Chained(uint32_t id, uint32_t refId, float topPx) {
  auto* v = new uiView();
  v->id = id;
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(refId, refId == 0 ? 0.0f : 1.0f), uiLength{0, 1});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(0u, 0), uiLength{0, topPx});
  v->SetTopAnchor(a);
  v->SetSize(0.5f, 20, 0);
  return v;
}

// Fills the root with count views, each anchored to the one before it in the
// chain; in worst order the chain runs against the child order.
void BuildChain(Velmar::uiRoot& root, int count, bool worstOrder) {
  for (int i = 0; i < count; ++i) {
    const int k = worstOrder ? count - 1 - i : i;  // position in the chain
    const uint32_t ref = k == 0 ? 0 : kFirstId + k - 1;
    root.AddView(Chained(kFirstId + k, ref, float(k % 50) * 20));
  }
}

void LayoutBench(benchmark::State& state, bool worstOrder) {
  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 1920, 1080};
  BuildChain(root, 2000, worstOrder);
  for (auto _ : state) {
    if (root.Layout() != 0) state.SkipWithError("layout failed");
  }
}

void BM_Layout2000OnePass(benchmark::State& state) { LayoutBench(state, false); }
void BM_Layout2000WorstOrder(benchmark::State& state) { LayoutBench(state, true); }
BENCHMARK(BM_Layout2000OnePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layout2000WorstOrder)->Unit(benchmark::kMicrosecond);

// 50 panels of 9 labelled cells each (500 views with the panels), on a grid.
void BuildPanels(Velmar::uiRoot& root) {
  for (int p = 0; p < 50; ++p) {
    auto* panel = new Velmar::uiGroup();
    const float px = float(p % 10) * 190 + 5, py = float(p / 10) * 210 + 5;
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(0u, 0), uiLength{0, px});
    panel->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(0u, 0), uiLength{0, py});
    panel->SetTopAnchor(a);
    panel->SetSize(185, 205, 0);
    panel->OnDraw = [](uiView* v, Velmar::Canvas* c) {
      Velmar::DrawViewFrame(c, v, Velmar::Color(40, 44, 52, 230), Velmar::Color(90, 90, 90), 0.2f);
    };
    root.AddView(panel);
    for (int k = 0; k < 9; ++k) {
      auto* cell = new uiView();
      uiView::AnchorInside(panel, cell, 1, 1 + k * 4.4f, 1, 40.5f - k * 4.4f);
      cell->OnDraw = [k](uiView* v, Velmar::Canvas* c) {
        Velmar::DrawViewFrame(c, v, Velmar::Color(60, 70, 90), Velmar::Color(), 0);
        c->SetFont(u"", 13, false, false);
        c->SetTextColor(Velmar::Color(240, 240, 240));
        Velmar::DrawAlignedText(c, k % 2 ? u"SOG 12.4 kn" : u"COG 087.5°", v->frame, k % 3, 2, false);
      };
      panel->AddChild(cell);
    }
  }
}

void BM_Draw500Views1080p(benchmark::State& state) {
  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 1920, 1080};
  BuildPanels(root);
  Velmar::Image image;
  Velmar::Canvas canvas;
  if (root.Layout() != 0 || !image.Create(1920, 1080) || !canvas.BeginImage(image)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    canvas.BeginDraw();
    canvas.Clear(Velmar::Color(0, 0, 0, 0));
    root.Draw(&canvas);
    canvas.EndDraw();
  }
  state.counters["share_of_16ms"] =
      benchmark::Counter(double(state.iterations()) * 0.016, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Draw500Views1080p)->Unit(benchmark::kMillisecond);

void BM_HitTest10000Points(benchmark::State& state) {
  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 1920, 1080};
  BuildPanels(root);
  for (const auto& [id, v] : root.views()) v->OnClick = [](uiView*, float, float) {};
  root.Layout();
  auto clickable = [](uiView* v) { return v->HasClickHandler(); };
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
      const float x = float((i * 7919) % 1920), y = float((i * 104729) % 1080);
      hits += root.HitTest(x, y, clickable) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_HitTest10000Points)->Unit(benchmark::kMicrosecond);

}  // namespace
