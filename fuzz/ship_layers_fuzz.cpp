// AIS targets, aids to navigation and the own ship made from arbitrary bytes
// (positions, speeds, courses, headings, dimensions, tracks, names, the
// picked MMSI, plan and focus colours, CPA requests) drawn through the AIS
// ship, aid and CPA layers onto a small picture at a view made from the same
// bytes, and the shallow-water search over soundings and edges from them:
// nothing may crash, overflow or hang.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/inst_fuzz_support.h"
#include "layers/aton_layer.h"
#include "layers/cpa_layer.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "layers/ship_layer.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

using fuzzing::Bytes;

// A position near the view most of the time, anything at all otherwise.
void TakePosition(Bytes& in, int32_t& lat, int32_t& lon, double& x, double& y) {
  const uint8_t mode = in.Take<uint8_t>();
  // Three modes in four take a 16-bit number times ten millionths of a degree, at most about 0.33
  // degrees from zero, which is near the centre TakeView picks.
  lat = mode % 4 == 0 ? in.Take<int32_t>() : in.Take<int16_t>() * 10;
  lon = mode % 4 == 0 ? in.Take<int32_t>() : in.Take<int16_t>() * 10;
  // Modes such as 1, 9 and 17 take x and y straight from the input, so they may disagree with lat
  // and lon and may be NaN or infinite.
  if (mode % 8 == 1) {
    x = in.Take<double>();
    y = in.Take<double>();
    return;
  }
  const PointD w = GeoToWorld(lon / 1e6, lat / 1e6);
  x = w.x;
  y = w.y;
}

void TakeTarget(Bytes& in, Target& t) {
  TakePosition(in, t.lat, t.lon, t.x, t.y);
  // The first number is spent on the choice alone. Unless it divides by four, the time lies within
  // 32768 of 1000, as pass.nowS does, so a target may be older or newer than now.
  t.time = in.Take<int64_t>() % 4 == 0 ? in.Take<int64_t>() : 1000 + in.Take<int16_t>();
  t.sog = in.Take<uint16_t>();
  t.cog = in.Take<uint16_t>();
  t.heading = in.Take<uint16_t>();
  t.rot = in.Take<int16_t>();
  t.length = in.Take<uint16_t>();
  t.width = in.Take<uint16_t>();
  t.left = in.Take<uint16_t>();
  t.trail = in.Take<uint16_t>();
  t.draught = in.Take<uint16_t>();
  t.shipType = in.Take<uint8_t>();
  t.dangerous = in.Take<uint8_t>() % 3;
  in.Text(t.name, sizeof t.name);
  in.Text(t.callSign, sizeof t.callSign);
  // Zero to five points; with zero the track pointer is left as it was, so a target filled a
  // second time keeps its earlier track.
  const uint8_t points = in.Take<uint8_t>() % 6;
  if (points > 0) t.track = std::make_unique<Track>();
  for (uint8_t i = 0; i < points; ++i) t.track->Append(i, t.x + in.Take<int16_t>(), t.y + in.Take<int16_t>());
}

void TakeView(Bytes& in, ChartViewParams& view) {
  view.snapToWebMapZoom = false;
  view.viewportWidth = 128;
  view.viewportHeight = 128;
  // The exponent runs from -7 to 3.9 in tenths: a byte of 70 gives 10^0, one pixel per metre.
  view.scalePxPerM = std::pow(10.0, (in.Take<uint8_t>() % 110) / 10.0 - 7);
  const PointD c = GeoToWorld(in.Take<int8_t>() / 1000.0, in.Take<int8_t>() / 1000.0);
  // The offsets put the centre at pixel 64, 64, the middle of the picture; y has the opposite sign
  // because pixel rows count downwards.
  view.offsetXPx = 64 - c.x * view.scalePxPerM;
  view.offsetYPx = 64 + c.y * view.scalePxPerM;
  view.centerXM = c.x;
  view.centerYM = c.y;
  view.SetRotationCentiDeg(in.Take<uint16_t>() % 36000);
}

void TakeOwnShip(Bytes& in) {
  MutexLock lock(g_ownShip.mutex);
  // The own ship is global and outlives an input, so it is reset before the new values go in.
  g_ownShip.Reset();
  TakeTarget(in, g_ownShip.record);
  g_ownShip.state.store(in.Take<uint8_t>() % 4);
  g_ownShip.lengthDm = in.Take<uint16_t>();
  g_ownShip.beamDm = in.Take<uint16_t>();
}

void SearchHazards(Bytes& in) {
  AreaFeatureSet set;
  set.depthDivisor = in.Take<uint32_t>();
  for (int i = in.Take<uint8_t>() % 8; i > 0; --i) {
    // A sounding is three numbers in a row in one flat list, so they are added together.
    set.soundings.insert(set.soundings.end(), {in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>()});
  }
  for (int i = in.Take<uint8_t>() % 4; i > 0; --i) {
    // An edge is two neighbouring points, so the list's length stays even.
    set.segments.push_back(IntPoint{in.Take<int32_t>(), in.Take<int32_t>()});
    set.segments.push_back(IntPoint{in.Take<int32_t>(), in.Take<int32_t>()});
  }
  const auto outline = ShipOutlineToGrid(in.Take<int16_t>() / 100.0, in.Take<int16_t>() / 200.0, in.Take<uint16_t>(),
                                         in.Take<uint16_t>(), in.Take<uint16_t>(), in.Take<uint16_t>(),
                                         in.Take<uint16_t>() / 100.0, in.Take<uint8_t>());
  std::vector<IntPoint> hazards;
  // The hazards found are not checked; the search has to end without a fault.
  FindHazardPoints(outline, set, in.Take<double>(), in.Take<double>(), in.Take<float>(), hazards);
}

}  // namespace

// The input is one stream read in order: view, own ship, targets, drawing settings, hazards. A new
// read in the middle shifts the meaning of the bytes after it in saved inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  ChartViewParams view;
  TakeView(in, view);
  TakeOwnShip(in);
  TargetRegistry registry;
  ShipPlanIndex plans;
  FocusedShipMap focused;
  CPALyr cpa;
  {
    MutexLock lock(registry.mutex);
    for (int i = 0; i < 12 && in.n > 0; ++i) {
      // Twelve rounds draw from sixteen numbers, zero included, so one may repeat and its records
      // are then filled again.
      const uint32_t mmsi = in.Take<uint8_t>() % 16;
      TakeTarget(in, *registry.GetOrCreate(mmsi));
      CompactTarget& c = *registry.GetOrCreateCompact(mmsi);
      c.x = registry.Find(mmsi)->x;
      c.y = registry.Find(mmsi)->y;
      AtoNRecord& a = *registry.GetOrCreateAtoN(mmsi);
      TakePosition(in, a.lat, a.lon, a.x, a.y);
      a.name = registry.Find(mmsi)->name;
      // The remainder by five picks at most one role, while the top bit adds a CPA request on its
      // own: 0x81 is 129, remainder 4, so that target is excluded and also has a request.
      const uint8_t role = in.Take<uint8_t>();
      if (role % 5 == 1) plans.mmsis.insert(mmsi);
      if (role % 5 == 2) plans.chineseNames[mmsi] = a.name;
      if (role % 5 == 3) focused[mmsi] = FocusedShip{mmsi, in.Take<uint32_t>(), a.name, "g"};
      if (role % 5 == 4) registry.excluded.insert(mmsi);
      if (role & 0x80)
        cpa.SetRequest(
            mmsi, CpaRequest{mmsi, Color(255, 0, 0), Color(0, 0, 255), uint8_t(role & 1), uint8_t((role >> 1) & 1)});
    }
    // Values 16 to 19 match no target made above.
    registry.pickedMmsi = in.Take<uint8_t>() % 20;
  }

  Image image;
  Canvas canvas;
  if (!image.Create(128, 128) || !canvas.BeginImage(image)) return 0;
  canvas.BeginDraw();
  S52Painter painter;
  painter.library = &fuzzing::SampleLibrary();
  painter.SelectPalette(in.Take<uint8_t>() % 3);
  painter.clip = PainterClipRange{0, 0, 128, 128};
  painter.Begin(&canvas);
  LabelPainter labels;
  labels.Bind(&canvas);
  PainterOverlay sink(painter, &labels, &canvas);
  GeometryI clipped;
  PolygonClipper clipper(clipped);

  const LayerMetrics m{0.2f, 1.0f};
  ShipPass pass;
  pass.view = &view;
  pass.metrics = m;
  pass.sink = &sink;
  pass.clipper = &clipper;
  pass.colours = ShipPaletteColours(in.Take<uint8_t>() % 4, Color(255, 0, 0), Color(90, 90, 90));
  pass.settings.labelType = in.Take<uint8_t>() % 3;
  pass.settings.vectorPeriodS = in.Take<int16_t>();
  pass.settings.deleteTimeS = in.Take<int32_t>();
  pass.nowS = 1000 + in.Take<int16_t>();
  // The aids pass reuses this denominator, so ships and aids are drawn for the same scale.
  pass.scaleDenominator = view.ScaleDenominatorAt(0, 0, m.pixelSizeMm, LayerMercator());
  pass.plans = &plans;
  pass.focused = &focused;
  ShipPassResult result;
  DrawShips(registry, pass, result);
  AtoNPass aton;
  aton.view = &view;
  aton.metrics = m;
  aton.sink = &sink;
  aton.scaleDenominator = pass.scaleDenominator;
  DrawAtoNs(registry, aton);
  cpa.DrawRequests(registry, sink, view, m);
  SearchHazards(in);

  // Labels and painter let go of the canvas before its drawing ends, the reverse of the setup.
  labels.Bind(nullptr);
  painter.End();
  canvas.EndDraw();
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.Reset();
  return 0;
}
