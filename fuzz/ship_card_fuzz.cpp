// Paints ship and point cards over a target and an own ship made from the
// input: every field of both records, the card's page, mode and point, so the
// card's refresh, its formatters and its cell painters meet any values the
// registry and the own ship can hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_bytes.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/item_view.h"
#include "ui/root.h"

namespace {

using Velmar::fuzzing::Bytes;

constexpr uint32_t kMmsi = 412345678;

void FillTarget(Velmar::Target& t, Bytes& in) {
  t.time = in.Take<int64_t>();
  t.lat = in.Take<int32_t>();
  t.lon = in.Take<int32_t>();
  t.sog = in.Take<uint16_t>();
  t.cog = in.Take<uint16_t>();
  t.heading = in.Take<uint16_t>();
  t.length = in.Take<uint16_t>();
  t.width = in.Take<uint16_t>();
  t.draught = in.Take<uint16_t>();
  // A call sign that may fill its field without a terminating NUL.
  for (char& c : t.callSign) c = in.Take<char>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const uint8_t flags = in.Take<uint8_t>();
  {
    Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
    FillTarget(Velmar::g_ownShip.record, in);
  }
  {
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    if (flags & 1) FillTarget(*Velmar::g_targetRegistry.GetOrCreate(kMmsi), in);
  }
  const double pointX = in.Take<double>();
  const double pointY = in.Take<double>();

  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 300, 140};
  auto* card = new UI::ItemView();
  card->id = 11;
  card->SetSize(52.8f, 24.5f, 1);
  if (root.AddView(card)) {
    if (flags & 2) {
      card->SetPoint();
      card->pointX = pointX;
      card->pointY = pointY;
    } else {
      card->SetShip(kMmsi);
    }
    card->page = (flags >> 2) & 1;
    card->arrowState = (flags >> 3) & 3;
    root.Layout();
    Velmar::Image image;
    Velmar::Canvas canvas;
    if (image.Create(300, 140) && canvas.BeginImage(image)) {
      canvas.BeginDraw();
      root.Draw(&canvas);
      canvas.EndDraw();
    }
  } else {
    delete card;
  }
  root.RemoveView(0, true);
  Velmar::g_targetRegistry.Clear();
  return 0;
}
