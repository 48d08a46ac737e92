// User marks and chart corrections made from arbitrary bytes (style texts,
// kinds, radii, label fields and points) drawn through the mark and correction
// layers onto a small picture: nothing may crash, overflow or hang.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chart_view_params.h"
#include "core/planar.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/inst_fuzz_support.h"
#include "layers/correction_layer.h"
#include "layers/overlay_sink.h"
#include "layers/symbol_table.h"
#include "layers/user_mark_layer.h"
#include "nav/correction_store.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

using fuzzing::Bytes;

// Gives the table a single row named "s", the name most marks and corrections below ask for, so
// that the style text from the input gets used.
void LoadStyle(SymbolTable& table, const std::string& inst) {
  nlohmann::json rows = nlohmann::json::array();
  rows.push_back({{"name", "s"}, {"inst", inst}});
  // With the default handler dump throws on text that is not UTF-8; replacing the bad bytes lets
  // any input through to the table.
  table.Load(rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), &fuzzing::SampleLibrary());
}

// Gives 0 to 11 points, so empty and one-point shapes occur too: a count byte of 25 gives one.
// Coordinates may be anywhere in the 32-bit range, far off the picture.
std::vector<IntPoint> TakePoints(Bytes& in) {
  std::vector<IntPoint> points(in.Take<uint8_t>() % 12);
  for (IntPoint& p : points) {
    p.x = in.Take<int32_t>();
    p.y = in.Take<int32_t>();
  }
  return points;
}

// An even first byte means no label, which gives corrections with a null label as well as labelled
// ones.
std::unique_ptr<CorrectionLabel> TakeLabel(Bytes& in) {
  if (in.Take<uint8_t>() % 2 == 0) return nullptr;
  auto label = std::make_unique<CorrectionLabel>();
  label->text = in.Text(24);
  label->size = in.Take<float>();
  label->bold = in.Take<uint8_t>() & 1;
  label->horizontal = in.Take<int8_t>();
  label->vertical = in.Take<int8_t>();
  label->dx = in.Take<int8_t>();
  label->dy = in.Take<int8_t>();
  return label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  SymbolTable points(SymbolTable::kPoint), lines(SymbolTable::kLine), areas(SymbolTable::kArea);
  // One text serves all three tables, so each also meets styles meant for another kind of object.
  const std::string style = in.Text(48);
  LoadStyle(points, style);
  LoadStyle(lines, style);
  LoadStyle(areas, style);

  std::vector<std::unique_ptr<UserMark>> marks;
  CorrectionStore corrections;
  for (int i = 0; i < 8 && in.n > 0; ++i) {
    auto mark = std::make_unique<UserMark>();
    mark->kind = in.Take<uint8_t>() % 6;
    // One name byte in four, such as 8, takes the name from the input, which may match no row.
    mark->name = in.Take<uint8_t>() % 4 == 0 ? in.Text(8) : "s";
    mark->radius = in.Take<double>();
    mark->proximity = in.Take<uint8_t>();
    mark->points = TakePoints(in);
    mark->bounds = PointsBounds(mark->points);
    auto c = std::make_unique<Correction>();
    c->kind = mark->kind;
    c->name = mark->name;
    // The correction copies the mark's shape, and must do so before the mark is moved into its
    // list below.
    c->points = mark->points;
    c->bounds = mark->bounds;
    c->scaleLimit = in.Take<uint32_t>();
    c->label = TakeLabel(in);
    marks.push_back(std::move(mark));
    // Held only to the end of this turn of the loop, so this thread no longer has the lock when
    // the corrections are drawn.
    MutexLock lock(corrections.mutex);
    corrections.corrections.push_back(std::move(c));
  }

  Image image;
  Canvas canvas;
  if (!image.Create(128, 128) || !canvas.BeginImage(image)) return 0;
  canvas.BeginDraw();
  S52Painter painter;
  painter.library = &fuzzing::SampleLibrary();
  painter.SelectPalette(0);
  painter.clip = PainterClipRange{0, 0, 128, 128};
  painter.Begin(&canvas);
  LabelPainter labels;
  labels.Bind(&canvas);
  PainterOverlay sink(painter, &labels, &canvas);
  ChartViewParams view;
  view.viewportWidth = 128;
  view.viewportHeight = 128;
  // At this scale the 128 pixels span 128 km.
  view.scalePxPerM = 1e-3;

  std::vector<IntPoint> scratch;
  MarkPass mp;
  mp.view = &view;
  mp.paint = StylePaint{painter.colorTable, 1.0f, 0.2f, &sink};
  mp.points = &points;
  mp.lines = &lines;
  mp.areas = &areas;
  mp.warning = Color(255, 0, 0, 255);
  DrawUserMarks(marks, mp, scratch);
  CorrectionPass cp;
  cp.view = &view;
  // Both passes draw through the same sink, and so onto the same canvas.
  cp.paint = mp.paint;
  cp.points = &points;
  cp.lines = &lines;
  cp.areas = &areas;
  // Fixed, while the scale limits come from the input and can fall on either side of it.
  cp.scaleDenominator = 5000;
  DrawCorrections(corrections, cp, scratch);
  // Taken down in the reverse order of the setup: labels, painter, then canvas.
  labels.Bind(nullptr);
  painter.End();
  canvas.EndDraw();
  return 0;
}
