// The ship card with 10 000 targets in the registry and a live own ship: one
// refresh of its values (registry look-up, own ship, rhumb line) and one
// paint of the whole card (refresh, row group and cells), in microseconds.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/layer_factory.h"
#include "core/clock.h"
#include "layers/cpa_layer.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/item_view.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

// Fills the global own ship and target registry, lays out one ship card in a small root, and times
// either the card's refresh alone or the drawing of the whole root. Each benchmark function builds
// its own fixture, whose destructor removes the view, drops the CPA layer and clears the registry,
// so the next fixture fills an empty one.
constexpr uint32_t kFirstMmsi = 412000000;
constexpr int kTargets = 10000;

class CardBench {
 public:
  CardBench() {
    UI::SetColorScheme(0);
    GlobalCpaLayer() = std::make_shared<CPALyr>();
    {
      // Each record is written under its own mutex, and this lock is released before the
      // registry's is taken, so the two are not held together.
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.record.lat = 30000000;
      g_ownShip.record.lon = 120000000;
      g_ownShip.record.sog = 5144;
      g_ownShip.record.time = GetClock().CalendarSeconds();
    }
    {
      MutexLock lock(g_targetRegistry.mutex);
      for (int i = 0; i < kTargets; ++i) {
        Target* t = g_targetRegistry.GetOrCreate(kFirstMmsi + uint32_t(i));
        t->lat = 30000000 + (i % 100) * 1000;
        t->lon = 120000000 + (i / 100) * 1000;
        t->sog = uint16_t(i % 8000);
        t->cog = uint16_t(i % 36000);
        t->heading = 51100;
        t->time = GetClock().CalendarSeconds();
      }
    }
    root.rootGroup().frame = RectF{0, 0, 300, 140};
    card = new UI::ItemView();
    card->id = 11;
    card->SetSize(52.8f, 24.5f, 1);
    root.AddView(card);
    // This is the target made with i = 5000: latitude 30000000, the same as the own ship's, and
    // longitude 120050000, which is 50000 more, so the two positions differ.
    card->SetShip(kFirstMmsi + kTargets / 2);
    root.Layout();
    image.Create(300, 140);
  }
  ~CardBench() {
    root.RemoveView(0, true);
    GlobalCpaLayer().reset();
    g_targetRegistry.Clear();
  }

  uiRoot root;
  UI::ItemView* card = nullptr;
  Image image;
};

void BM_CardRefresh(benchmark::State& state) {
  CardBench b;
  for (auto _ : state) {
    b.card->Refresh(b.card->mmsi);
    benchmark::DoNotOptimize(b.card->distance);
  }
}
BENCHMARK(BM_CardRefresh)->Unit(benchmark::kMicrosecond);

void BM_CardPaint(benchmark::State& state) {
  CardBench b;
  Canvas canvas;
  // The canvas is bound to the image once, outside the timing. It is declared after the fixture,
  // so it is destroyed before the image it draws on.
  canvas.BeginImage(b.image);
  for (auto _ : state) {
    canvas.BeginDraw();
    b.root.Draw(&canvas);
    canvas.EndDraw();
  }
}
BENCHMARK(BM_CardPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
