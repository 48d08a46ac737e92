/*
 * Puts the editing and measuring part of a JSON scene into the program's shared state, adds the
 * layers that show it, and reports what they draw. ApplyEditScene hands each key to its reader,
 * and a refusal comes back as false with the reason in why. The readers write straight into the
 * live edit object, flags and tool stores, so a scene refused halfway keeps the parts already
 * applied. PrintEditReport runs the drawing passes again into recorders but takes the delete
 * buttons from the last paint, so it belongs after the picture.
 */
#include "edit_scene.h"

#include <cstdio>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "core/chart_view_params.h"
#include "core/geodesy.h"
#include "core/text_util.h"
#include "core/thread_annotations.h"
#include "layers/chart_ui_services.h"
#include "layers/chart_window_flags.h"
#include "layers/ebl_layer.h"
#include "layers/edit_object.h"
#include "layers/edit_object_layer.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "layers/plot_selection.h"
#include "layers/range_ring_layer.h"
#include "layers/select_layers.h"
#include "nav/ebl_store.h"
#include "nav/range_ring_store.h"
#include "nav/user_mark.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace scene {

// Part of the usage text main prints. A new key needs an entry here, in IsEditSceneKey and in the
// reader that ApplyEditScene calls.
const char kEditSceneHelp[] = R"(Editing and measuring (--scene):
  "edit"      {"kind": 1..4, "mode": 0..3, "id": N, "points": [[lon, lat], ...],
              "selected": [i, ...], "selectedPoint": i, "attributes": JSON}:
              the object being edited (enabled)
  "pointer"   [x, y]: the pointer over the chart, window pixels
  "cursor"    [lon, lat]: the edit state's cursor point
  "windowFlags"  {"rangeRingsSelected", "eblSelected", "pointerOverRing",
              "pointerDown", "ringGrabbed", "coordinatePanelClosed",
              "cursorSnapped" (true or false), "dragPointIndex": i}
  "plotSelection"  [id, ...]: the marks selected in the plot list
  "scheme"    0 day, 1 dusk, 2 night: the UI scheme (range-ring colour)
  "ebls"      [{"id", "origin": [lon, lat], "end": [lon, lat], "originOwnShip",
              "endOwnShip" (true or false), "originTarget", "endTarget" (MMSI)}]
  "rangeRings"  [{"id", "spacing" (nm), "count", "centre": [lon, lat],
              "followsOwnShip", "target" (MMSI), "selectedRing", "grabbed"}]
The EBLs and range rings of the home's "userdb/UserTool.lst" are drawn as well,
those of the scene after them (in memory only). The editing layer is painted
first; the EBL, range-ring and selection layers after the ruler; the mark
selection and snap square go into the chart image.
--report adds:
  {"layer":"edit","label":"..."}  the segment or circle label being placed
  {"layer":"ebl"|"rangeRings","label":"..."}  each length-and-bearing label
  {"layer":"selectEbl"|"selectRangeRings","deleteButton":[l,t,r,b]}
)";

namespace {

using nlohmann::json;
using Velmar::PointD;

// Returns false in every case, so that a reader can store its reason and refuse in one return
// statement.
bool Fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

// Takes longitude first, the reverse of the --center option. The output is written only on
// success.
bool ReadPosition(const json& v, PointD& worldM) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  const double lon = v[0].get<double>(), lat = v[1].get<double>();
  // Written as a negated test so that NaN, which fails every comparison, is refused as well.
  if (!(lon >= -180 && lon <= 180 && lat >= -85 && lat <= 85)) return false;
  worldM = Velmar::GeoToWorld(lon, lat);
  return true;
}

// Accepts the same [lon, lat] as ReadPosition, then converts the metres to the whole-number
// coordinates that EBLs and range rings hold.
bool ReadCm(const json& v, Velmar::IntPoint& cm) {
  PointD m;
  if (!ReadPosition(v, m)) return false;
  Velmar::ToWorldInt(m.x, m.y, cm.x, cm.y);
  return true;
}

// Reads an optional number. A missing key is a success and leaves out as it was, so the caller's
// default stands; a value of another type or beyond T is a failure. Fractions are cut for whole
// types: with uint32_t, 3.7 gives 3 and -1 is refused.
template <class T>
bool ReadNumber(const json& o, const char* key, T& out) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_number()) return false;
  const double value = it->get<double>();
  if (!FitsNumber<T>(value)) return false;  // refused as any other bad value
  out = static_cast<T>(value);
  return true;
}

// Follows the same rule as ReadNumber for a missing key. Only true and false are accepted, not 0
// or 1.
bool ReadBool(const json& o, const char* key, bool& out) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool ApplyEdit(const json& e, std::string& why) {
  PPU::EditObject& edit = PPU::g_editObject;
  // Cleared before the first check, so nothing of an earlier edit is mixed into this one, even
  // when the scene is refused.
  edit.Clear();
  if (!e.is_object()) return Fail(why, "\"edit\" is not an object");
  int32_t kind = PPU::kEditKindNone, mode = 0;
  if (!ReadNumber(e, "kind", kind) || !ReadNumber(e, "mode", mode) || !ReadNumber(e, "id", edit.id) ||
      !ReadNumber(e, "selectedPoint", edit.selectedPoint)) {
    return Fail(why, "\"edit\": a number is not a number or beyond its field");
  }
  edit.kind = uint8_t(kind);
  edit.mode = mode;
  // The presence of "edit" is what enables the object; an empty {} does so too, with kind none and
  // no points.
  edit.enabled = true;
  if (const auto it = e.find("points"); it != e.end()) {
    if (!it->is_array()) return Fail(why, "\"edit\": \"points\" is not an array");
    for (const json& p : *it) {
      PointD m;
      if (!ReadPosition(p, m)) return Fail(why, "\"edit\": a point is not [lon, lat]");
      edit.points.push_back(m);
    }
  }
  // Read after the points, since the selected entries are indexes of points.
  if (const auto it = e.find("selected"); it != e.end()) {
    if (!it->is_array()) return Fail(why, "\"edit\": \"selected\" is not an array");
    for (const json& i : *it) {
      // A value written 1.0 is refused too, because the JSON library keeps it as a floating-point
      // number.
      if (!i.is_number_integer()) return Fail(why, "\"edit\": a selected index is not whole");
      edit.SelectPointIndex(i.get<int32_t>());
    }
  }
  // Any JSON value is taken as it stands; nothing here checks its shape.
  if (const auto it = e.find("attributes"); it != e.end()) edit.pointAttributes() = *it;
  return true;
}

bool ApplyFlags(const json& f, std::string& why) {
  if (!f.is_object()) return Fail(why, "\"windowFlags\" is not an object");
  // Ties each key to its global atomic, so a further flag needs only one more row.
  const std::pair<const char*, std::atomic<bool>*> flags[] = {
      {"rangeRingsSelected", &PPU::RangeRingsSelected},
      {"eblSelected", &PPU::EblSelected},
      {"pointerOverRing", &PPU::PointerOverRing},
      {"pointerDown", &PPU::PointerDown},
      {"ringGrabbed", &PPU::RingGrabbed},
      {"coordinatePanelClosed", &PPU::CoordinatePanelClosed},
      {"cursorSnapped", &PPU::CursorSnapped},
  };
  for (const auto& [key, flag] : flags) {
    // Starts from the current value, so a key the scene leaves out writes back what was there. The
    // drag index below is handled the same way.
    bool value = flag->load();
    if (!ReadBool(f, key, value))
      return Fail(why, std::string("\"windowFlags\": \"") + key + "\" is not true or false");
    *flag = value;
  }
  int32_t drag = PPU::DragPointIndex;
  if (!ReadNumber(f, "dragPointIndex", drag)) return Fail(why, "\"windowFlags\": \"dragPointIndex\" is not a number");
  PPU::DragPointIndex = drag;
  return true;
}

// The macro only turns off the compiler's lock analysis for this function; the mutex is still
// taken and held while the list grows.
bool AddEbls(const json& list, std::string& why) NO_THREAD_SAFETY_ANALYSIS {
  if (!list.is_array()) return Fail(why, "\"ebls\" is not an array");
  Velmar::EBLs& store = Velmar::BearingLines();
  Velmar::MutexLock lock(store.mutex);
  for (const json& e : list) {
    auto line = std::make_unique<Velmar::EBL>();
    // The object test must come first, because value() throws on anything else. A missing key
    // yields a null, which ReadCm refuses, so both ends are required even when they follow the own
    // ship or a target.
    if (!e.is_object() || !ReadCm(e.value("origin", json()), line->origin) ||
        !ReadCm(e.value("end", json()), line->end)) {
      return Fail(why, "\"ebls\": an EBL needs \"origin\" and \"end\" as [lon, lat]");
    }
    if (!ReadNumber(e, "id", line->id) || !ReadBool(e, "originOwnShip", line->originFollowsOwnShip) ||
        !ReadBool(e, "endOwnShip", line->endFollowsOwnShip) || !ReadNumber(e, "originTarget", line->originTarget) ||
        !ReadNumber(e, "endTarget", line->endTarget)) {
      return Fail(why, "\"ebls\": a value has the wrong type");
    }
    // Added only once every field has been read. EBLs earlier in the list stay in the store when a
    // later one is refused.
    store.lines.push_back(std::move(line));
  }
  return true;
}

bool AddRings(const json& list, std::string& why) NO_THREAD_SAFETY_ANALYSIS {
  if (!list.is_array()) return Fail(why, "\"rangeRings\" is not an array");
  Velmar::FRMs& store = Velmar::RangeRings();
  Velmar::MutexLock lock(store.mutex);
  for (const json& r : list) {
    float spacing = 0;
    uint32_t count = 0;
    // The ring count is limited before the set is built from it: 100 passes, 101 is refused.
    if (!r.is_object() || !ReadNumber(r, "spacing", spacing) || !ReadNumber(r, "count", count) || count > 100) {
      return Fail(why, "\"rangeRings\": a set needs \"spacing\" (nm) and \"count\" (at most 100)");
    }
    auto set = std::make_unique<Velmar::FRM>(store, spacing, count);
    // The centre is required as well, even for a set that follows the own ship or a target.
    if (!ReadCm(r.value("centre", json()), set->centre))
      return Fail(why, "\"rangeRings\": \"centre\" is not [lon, lat]");
    if (!ReadNumber(r, "id", set->id) || !ReadBool(r, "followsOwnShip", set->followsOwnShip) ||
        !ReadNumber(r, "target", set->followedTarget) || !ReadNumber(r, "selectedRing", set->selectedRing) ||
        !ReadBool(r, "grabbed", set->ringGrabbed)) {
      return Fail(why, "\"rangeRings\": a value has the wrong type");
    }
    store.sets.push_back(std::move(set));
  }
  return true;
}

// Handles three independent keys, each left alone when missing. The pointer is in window pixels,
// while the cursor is a position on the chart that goes into the edit object in metres.
bool ApplyPointer(const json& root, std::string& why) {
  if (const auto it = root.find("pointer"); it != root.end()) {
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
      return Fail(why, "\"pointer\" is not [x, y]");
    }
    Velmar::SetChartPointer(Velmar::PointF{(*it)[0].get<float>(), (*it)[1].get<float>()});
  }
  if (const auto it = root.find("cursor"); it != root.end()) {
    PointD m;
    if (!ReadPosition(*it, m)) return Fail(why, "\"cursor\" is not [lon, lat]");
    PPU::g_editObject.SetCursorPoint(m);
  }
  if (const auto it = root.find("scheme"); it != root.end()) {
    if (!it->is_number_integer()) return Fail(why, "\"scheme\" is not 0, 1 or 2");
    Velmar::SetLayerColourScheme(it->get<int32_t>());
  }
  return true;
}

bool ApplySelection(const json& root, std::string& why) {
  const auto it = root.find("plotSelection");
  if (it == root.end()) return true;
  if (!it->is_array()) return Fail(why, "\"plotSelection\" is not an array of ids");
  // The set drops duplicates and sorts: [7, 3, 7] is published as 3 and 7. An empty array
  // publishes an empty selection, whereas a missing key keeps the current one.
  std::set<int32_t> ids;
  for (const json& id : *it) {
    if (!id.is_number_integer()) return Fail(why, "\"plotSelection\": an id is not whole");
    ids.insert(id.get<int32_t>());
  }
  // Published once, after all ids have been checked, so a refused list leaves the selection
  // untouched.
  Velmar::PlotListSelection().Publish(ids);
  return true;
}

// Keeps only the text calls out of all that the pass recorded, and prints one JSON line for each,
// in the order the recorder returns them.
void PrintLabels(const char* layer, const Velmar::OverlayRecorder& recorder) {
  for (const Velmar::OverlayCall* c : recorder.Of(Velmar::OverlayCall::kText)) {
    json line;
    line["layer"] = layer;
    line["label"] = Velmar::ToNarrow(c->text);
    std::printf("%s\n", line.dump().c_str());
  }
}

void PrintButton(const char* layer, const Velmar::RectF& b) {
  json line;
  line["layer"] = layer;
  line["deleteButton"] = {b.left, b.top, b.right, b.bottom};
  std::printf("%s\n", line.dump().c_str());
}

}  // namespace

bool IsEditSceneKey(const std::string& key) {
  return key == "edit" || key == "pointer" || key == "cursor" || key == "windowFlags" || key == "plotSelection" ||
         key == "scheme" || key == "ebls" || key == "rangeRings";
}

void OpenToolStores() {
  // Loads the home's tools without making the file.
  if (Velmar::RangeRings().Open()) Velmar::BearingLines().Open(false);
}

// Stops at the first part that is refused, so why holds the reason of that part only. Missing keys
// are skipped.
bool ApplyEditScene(const nlohmann::json& root, std::string& why) {
  if (const auto it = root.find("edit"); it != root.end() && !ApplyEdit(*it, why)) return false;
  if (const auto it = root.find("windowFlags"); it != root.end() && !ApplyFlags(*it, why)) return false;
  if (const auto it = root.find("ebls"); it != root.end() && !AddEbls(*it, why)) return false;
  if (const auto it = root.find("rangeRings"); it != root.end() && !AddRings(*it, why)) return false;
  // Comes after "edit", because ApplyEdit begins by clearing the object in which the cursor point
  // is stored.
  return ApplyPointer(root, why) && ApplySelection(root, why);
}

void RegisterEditLayersBeforeOwnShip() { Velmar::MainChart().overlayLayers.Add(std::make_shared<PPU::CObjLyr>()); }

void RegisterEditLayersAfterRuler() {
  Velmar::Chart& chart = Velmar::MainChart();
  chart.renderLayers.Add(std::make_shared<PPU::SelectObjectLyr>());
  chart.renderLayers.Add(std::make_shared<PPU::SnapPointLyr>());
  chart.overlayLayers.Add(std::make_shared<Velmar::EBLLyer>());
  chart.overlayLayers.Add(std::make_shared<Velmar::FRMLyer>());
  // The report prints the static deleteButton of these two classes, which holds what their last
  // paint left there.
  chart.overlayLayers.Add(std::make_shared<PPU::SelectEBLLyr>());
  chart.overlayLayers.Add(std::make_shared<PPU::SelectFRMLyr>());
}

// Draws the edit, EBL and range-ring passes once more, with a recorder in place of the screen, so
// the labels come from the same code as the picture. Each pass gets its state by hand here; state
// a layer newly depends on must be added here too.
void PrintEditReport() NO_THREAD_SAFETY_ANALYSIS {
  using namespace Velmar;
  S52Painter painter;
  // Without a painter or a colour table nothing is printed, not even the buttons.
  if (!PrepareSymbolPainter(painter) || painter.colorTable == nullptr) return;
  // One snapshot serves all three passes, so their labels belong to the same view even if the
  // chart changes meanwhile.
  const ChartViewParams view = MainChart().Snapshot();
  {
    OverlayRecorder recorder;
    // This DrawPass needs an object, unlike the static ones below. A separate one is used, so the
    // registered layer is not involved.
    PPU::CObjLyr layer;
    PPU::EditPass pass;
    pass.view = &view;
    pass.metrics = CurrentLayerMetrics();
    pass.colours = painter.colorTable;
    pass.sink = &recorder;
    pass.pointer = ChartPointer();
    pass.edit = &PPU::g_editObject;
    pass.dragIndex = PPU::DragPointIndex;
    pass.eblSelected = PPU::EblSelected;
    pass.marks = &UserMarks();
    layer.DrawPass(pass);
    PrintLabels("edit", recorder);
  }
  {
    OverlayRecorder recorder;
    EBLs& store = BearingLines();
    // Held until the labels are printed, because the pass points at the store's own list and not
    // at a copy.
    MutexLock lock(store.mutex);
    EblPass pass;
    pass.view = &view;
    pass.metrics = CurrentLayerMetrics();
    pass.colours = painter.colorTable;
    pass.sink = &recorder;
    pass.lines = &store.lines;
    pass.follow = LiveFollowSource();
    EBLLyer::DrawPass(pass);
    PrintLabels("ebl", recorder);
  }
  {
    OverlayRecorder recorder;
    FRMs& store = RangeRings();
    // As with the EBLs, the pass works on the live sets, so the lock must cover the whole drawing.
    MutexLock lock(store.mutex);
    RingPass pass;
    pass.view = &view;
    pass.metrics = CurrentLayerMetrics();
    pass.sink = &recorder;
    pass.sets = &store.sets;
    pass.follow = LiveFollowSource();
    // The flags are read from their atomics once, so the pass sees the same values from start to
    // end.
    pass.flags.ringsSelected = PPU::RangeRingsSelected;
    pass.flags.pointerOverRing = PPU::PointerOverRing;
    pass.flags.pointerDown = PPU::PointerDown;
    pass.flags.ringGrabbed = PPU::RingGrabbed;
    pass.flags.coordinatePanelClosed = PPU::CoordinatePanelClosed;
    pass.pointer = ChartPointer();
    FRMLyer::DrawPass(pass);
    PrintLabels("rangeRings", recorder);
  }
  // The buttons as the last paint left them.
  PrintButton("selectEbl", PPU::SelectEBLLyr::deleteButton);
  PrintButton("selectRangeRings", PPU::SelectFRMLyr::deleteButton);
}

}  // namespace scene
