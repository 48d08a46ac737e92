// The tide layer over stations and samples read from arbitrary bytes: any
// position, any times and any levels (not numbers included) must draw
// without reading past an array, and every station recorded for taps must
// lie in the viewport.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "cloud/tide_set.h"
#include "layers/tide_layer.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "view/chart.h"

namespace {

template <class T>
T Read(const uint8_t*& p, const uint8_t* end, T fallback) {
  if (size_t(end - p) < sizeof(T)) return fallback;
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

std::shared_ptr<Velmar::Tide> ReadTide(const uint8_t*& p, const uint8_t* end) {
  auto tide = std::make_shared<Velmar::Tide>();
  tide->lat = Read<int32_t>(p, end, 0);
  tide->lon = Read<int32_t>(p, end, 0);
  const uint8_t samples = Read<uint8_t>(p, end, 0) % 16;
  for (uint8_t i = 0; i < samples; ++i) {
    const int64_t t = Read<int64_t>(p, end, 0);
    tide->samples[t] = Read<float>(p, end, 0);
  }
  return tide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const int64_t now = Read<int64_t>(p, end, 0);
  std::map<std::string, Velmar::TideSet::Station> stations;
  for (int i = 0; p < end && i < 32; ++i) {
    Velmar::TideSet::Station& s = stations[std::to_string(i)];
    s.name = std::to_string(i);
    const uint8_t which = Read<uint8_t>(p, end, 0);
    if (which & 1) s.prev.tide = ReadTide(p, end);
    if (which & 2) s.cur.tide = ReadTide(p, end);
    if (which & 4) s.next.tide = ReadTide(p, end);
  }
  Velmar::Chart view(160, 120);
  view.snapToWebMapZoom = false;
  view.viewportWidth = 160;
  view.viewportHeight = 120;
  view.scalePxPerM = 1e-4;  // a few degrees across
  view.offsetXPx = 80 - 1e-4 * 13.5e6;
  view.offsetYPx = 60 + 1e-4 * 3.6e6;
  Velmar::Image image;
  if (!image.Create(160, 120)) return 0;
  Velmar::Canvas canvas;
  if (!canvas.BeginImage(image)) return 0;
  Velmar::TideLayer layer([&] { return &stations; }, [now] { return now; });
  layer.SetVisible(true);
  canvas.BeginDraw();
  layer.Draw(&canvas, &view, &view);
  canvas.EndDraw();
  for (const auto& s : layer.drawnStations) {
    if (s.x < 0 || s.x > 160 || s.y < 0 || s.y > 120) std::abort();
  }
  return 0;
}
