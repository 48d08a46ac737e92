// One frame of 20 map tips, each with two plan rows, and one of 200 meeting
// cards (each in its own pack, as the meeting list's rows are), on a
// 1280 x 800 picture: the time of each against the 16 ms of a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/layer_factory.h"
#include "layers/cpa_layer.h"
#include "nav/plan_store.h"
#include "nav/ship_db_sync.h"
#include "net/task_manager.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/map_tips.h"
#include "screens/info/meeting_card.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

// Times the drawing of many small views into one image: first map tips sharing a root, then
// meeting cards that each sit in a pack of their own. Everything is created and laid out before
// the loop, which leaves only BeginDraw, the draw calls and EndDraw in the timing. The tips depend
// on global state, namely the CPA layer, the plans and the ships server, which is set before they
// are shown and undone after the loop.
constexpr uint32_t kFirstMmsi = 418000000;

// Writes two plans for each ship, an hour apart at 1700000000 and 1700003600, so 20 ships give 40
// items. With zero ships the items array is empty but the JSON is still valid.
std::string PlanDocumentOf(int ships) {
  std::string items;
  for (int i = 0; i < ships; ++i) {
    for (int k = 0; k < 2; ++k) {
      if (!items.empty()) items += ",";
      items += R"({"mmsi":)" + std::to_string(kFirstMmsi + uint32_t(i)) + R"(,"nameZH":"远洋之星","planTime":)" +
               std::to_string(1700000000 + 3600 * k) +
               R"(,"dynamic":"进港","startPos":"A1","endPos":"B2","pilots":["张三","李四"]})";
    }
  }
  return R"({"spaceName":"bench","items":[)" + items + "]}";
}

void BM_PaintTwentyTipsWithPlanRows(benchmark::State& state) {
  UI::SetColorScheme(0);
  // The tips' searches of the unnamed ships stay on loopback, refused at once.
  SetShipsServer({"127.0.0.1", 9});
  GlobalCpaLayer() = std::make_shared<CPALyr>();
  // The plans use the numbers kFirstMmsi + i, the same ones the tips are given below; a different
  // base would leave the tips without their plan rows.
  OnPlanMessage(PlanDocumentOf(20));
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1280, 800};
  for (int i = 0; i < 20; ++i) {
    auto* tip = new UI::MapTips();
    // Ids run from 0x40000 to 0x40013, so no two tips share one.
    tip->id = 0x40000 + uint32_t(i);
    root.AddView(tip);
    tip->ShowShip(float(60 * i), float(200 + 10 * i), kFirstMmsi + uint32_t(i));
  }
  root.Layout();
  Image image;
  image.Create(1280, 800);
  Canvas canvas;
  canvas.BeginImage(image);
  for (auto _ : state) {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }
  root.RemoveView(0, true);
  TaskManager::Instance().Shutdown();
  SetShipsServer({});
  GlobalCpaLayer().reset();
  DropBizClient();
}
BENCHMARK(BM_PaintTwentyTipsWithPlanRows)->Unit(benchmark::kMillisecond);

void BM_PaintTwoHundredMeetingCards(benchmark::State& state) {
  UI::SetColorScheme(0);
  // Declared before the packs, so it is destroyed after them; each pack is given its address.
  uiRoot host;  // gives the packs a scale
  std::vector<std::unique_ptr<uiPack>> packs;
  for (int i = 0; i < 200; ++i) {
    auto pack = std::make_unique<uiPack>();
    pack->setRoot(&host);
    pack->rootGroup().frame = RectF{0, 0, 300, 75};
    // Four columns, with rows only 4 pixels apart, so the 75-pixel cards overlap heavily. Card 5
    // lies at (310, 4) and card 199 at (930, 196), which keeps them all inside the picture.
    pack->originX = float(310 * (i % 4));
    pack->originY = float(4 * (i / 4));
    auto* card = new UI::MeetingCard();
    card->id = 20;
    card->SetSize(60, 15, 1);
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    card->SetLeftAnchor(a);
    card->SetTopAnchor(a);
    card->colors[0] = Color(75, 73, 59, 232);
    card->info.mmsi = kFirstMmsi + uint32_t(i);
    card->info.label = "VESSEL " + std::to_string(i);
    // Kinds cycle through 1 to 4 in step with the columns, so each column shows a single kind.
    card->info.kind = 1 + i % 4;
    card->info.ownWaits = {2, 4.1};
    card->info.ownFirst = {2, 2.05};
    pack->AddView(card);
    // Build runs once the size, anchors and info are set and the card is in its pack, and before
    // the layout.
    card->Build();
    pack->Layout();
    packs.push_back(std::move(pack));
  }
  Image image;
  image.Create(1280, 800);
  Canvas canvas;
  canvas.BeginImage(image);
  for (auto _ : state) {
    canvas.BeginDraw();
    for (auto& p : packs) p->Draw(&canvas);
    canvas.EndDraw();
  }
  for (auto& p : packs) p->RemoveView(0, true);
}
BENCHMARK(BM_PaintTwoHundredMeetingCards)->Unit(benchmark::kMillisecond);

}  // namespace
