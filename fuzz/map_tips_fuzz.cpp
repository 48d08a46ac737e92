// Shows map tips over a plan document made from the input: the first four
// bytes pick the ship (and its plans' ids), the rest is the document as the
// plan channel would deliver it. The tip makes, refreshes and removes its
// plan rows, turns into a point tip and back, paints and goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_home.h"
#include "nav/plan_store.h"
#include "nav/ship_db_sync.h"
#include "net/task_manager.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/map_tips.h"
#include "ui/root.h"

namespace {

// The picture and its canvas, made once: new ones for each input cost more
// than the tip's own work, and the canvas keeps the text it has laid out.
// The tips' online searches of unnamed ships run on this thread, look in the
// fuzz home's ships database, go nowhere (port 9 on loopback refuses at once)
// and end with each input.
Velmar::Canvas* Setup() {
  Velmar::fuzzing::FuzzHome();
  Velmar::SetShipsServer({"127.0.0.1", 9});
  Velmar::TaskManager::Instance().SetRunOnCallingThread(true);
  auto* image = new Velmar::Image();
  auto* canvas = new Velmar::Canvas();
  if (!image->Create(640, 480) || !canvas->BeginImage(*image)) std::abort();
  return canvas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Velmar::Canvas* const canvas = Setup();
  uint32_t mmsi = 0;
  const size_t head = size < 4 ? size : 4;
  if (head > 0) std::memcpy(&mmsi, data, head);
  // A text that is not JSON leaves the document as it was: the previous
  // input's must not be it.
  Velmar::DropBizClient();
  Velmar::OnPlanMessage(size > head ? std::string_view(reinterpret_cast<const char*>(data + head), size - head)
                                    : std::string_view());

  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 640, 480};
  auto* tip = new UI::MapTips();
  tip->id = 0x40000;
  if (!root.AddView(tip)) {
    delete tip;
    return 0;
  }
  tip->ShowShip(100, 200, mmsi);
  tip->ShowPilotPlans(mmsi);  // again: the rows are refreshed in place
  root.Layout();
  canvas->BeginDraw();
  root.Draw(canvas);
  canvas->EndDraw();
  tip->UpdatePointTip(300, 100);
  tip->UpdateShipTip(50, 300, mmsi ^ 1);
  root.RemoveView(tip->id, true);
  Velmar::TaskManager::Instance().Shutdown();
  return 0;
}
