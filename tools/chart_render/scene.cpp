#include "scene.h"

#include "edit_scene.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chart_view_params.h"
#include "core/mercator.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "layers/berth_cache.h"
#include "layers/correction_layer.h"
#include "layers/docking_state.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/ruler_layer.h"
#include "layers/notice_layer.h"
#include "layers/overlay_sink.h"
#include "layers/route_layer.h"
#include "layers/ship_display_settings.h"
#include "layers/symbol_table.h"
#include "layers/user_mark_layer.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/tracking_layer.h"

namespace scene {

const char kSceneHelp[] = R"(Scene file (--scene), a JSON object:
  "clock"     seconds since 1970: the time of the own ship's fix
  "settings"  ship display settings by their keys: "Own.HeadLine", "Own.VecLine",
              "Own.VECPER", "BeamLine", "VECMRK", "Own.PastTrack",
              "Own.TrackRecordTime", "ShowFRM", "FRMRadius", "ShowPreShip",
              "PreShipTime", "PreShipCount", "Other.HeadLine", "Other.VecLine",
              "Other.VECPER", "Other.PastTrack", "Other.TrackRecordTime",
              "DeleteTime", "LabelType", "TugVecLineHide", "CurveVector",
              "OwnDockMode" (numbers)
  "ownShip"   {"latitude", "longitude" (degrees), "sog" (knots), "cog",
              "heading" (degrees), "length", "beam", "toPort", "toStern" (metres)}:
              an own ship with AIS data
  "ruler"     [[x, y], ...]: ruler taps in window pixels
  "routes"    {"shared": NAME, "local": NAME (the routes selected; either may be
              left out), "nextWaypoint": N, "waypointTimes": [seconds, ...]
              (the monitoring values of the shared store)}
  "routeEditor"    true: the route-waypoint editor is open (leg labels)
  "noticesHidden"  true: the notices are hidden
The route, user-mark, notice and correction stores are opened from the home
("route.lst", "announce.lst", "correct.lst" in data/, "localRoute.lst" and
"usermark.lst" in userdb/) and drawn with the default mark styles. The layers
built so far are drawn in their list order: corrections, marks, routes and
notices into the chart image, then own ship, predicted ships and ruler
(painted).
--report prints a JSON line per result the layers keep:
  {"layer":"docking","mmsi":0,"ahead":0|1,"corner":N,"distance":M,"label":"...",
   "from":[lon,lat],"to":[lon,lat]}
  {"layer":"ruler","points":[[lon,lat],...],"legs":[[course,metres],...],
   "total":M,"labels":["...",...]}
  {"layer":"route","store":"shared"|"local","text":"...","anchor":[x,y]}
   (each route label, waypoints' and legs', in drawing order)
)";

namespace {

using Velmar::g_shipDisplaySettings;

std::vector<std::pair<int32_t, int32_t>> g_rulerTaps;

template <class T>
bool SetField(const nlohmann::json& settings, const char* key, std::atomic<T>& field, std::string& why) {
  const auto it = settings.find(key);
  if (it == settings.end()) return true;
  if (!it->is_number()) {
    why = std::string("\"settings\": \"") + key + "\" is not a number";
    return false;
  }
  field.exchange(static_cast<T>(it->get<double>()));
  return true;
}

bool ApplySettings(const nlohmann::json& s, std::string& why) {
  if (!s.is_object()) {
    why = "\"settings\" is not an object";
    return false;
  }
  Velmar::ShipDisplaySettings& d = g_shipDisplaySettings;
  std::atomic<uint8_t> vectorMarks{d.vectorMarks.load()};
  std::atomic<uint8_t> dockMode{0};
  const bool ok =
      SetField(s, "Own.HeadLine", d.ownHeadLine, why) && SetField(s, "Own.VecLine", d.ownVecLine, why) &&
      SetField(s, "Own.VECPER", d.ownVectorPeriodS, why) && SetField(s, "BeamLine", d.beamLine, why) &&
      SetField(s, "Own.PastTrack", d.ownPastTrack, why) && SetField(s, "Own.TrackRecordTime", d.ownTrackTimeS, why) &&
      SetField(s, "ShowFRM", d.showRangeRing, why) && SetField(s, "FRMRadius", d.rangeRingTenthsNm, why) &&
      SetField(s, "ShowPreShip", d.showPredictedShips, why) && SetField(s, "PreShipTime", d.predictionStepS, why) &&
      SetField(s, "PreShipCount", d.predictionCount, why) && SetField(s, "Other.HeadLine", d.otherHeadLine, why) &&
      SetField(s, "Other.VecLine", d.otherVecLine, why) && SetField(s, "Other.VECPER", d.otherVectorPeriodS, why) &&
      SetField(s, "Other.PastTrack", d.otherPastTrack, why) &&
      SetField(s, "Other.TrackRecordTime", d.otherTrackTimeS, why) &&
      SetField(s, "DeleteTime", d.targetTimeoutS, why) && SetField(s, "LabelType", d.labelType, why) &&
      SetField(s, "TugVecLineHide", d.hideTugVectors, why) && SetField(s, "CurveVector", Velmar::g_curveVector, why) &&
      SetField(s, "VECMRK", vectorMarks, why) && SetField(s, "OwnDockMode", dockMode, why);
  if (!ok) return false;
  d.vectorMarks.exchange(vectorMarks.load());
  Velmar::g_ownDockModeStandIn.exchange(dockMode.load() != 0 ? 1 : 0);
  return true;
}

std::optional<double> Number(const nlohmann::json& o, const char* key, double low, double high, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number() || !(it->get<double>() >= low && it->get<double>() <= high)) {
    why = std::string("\"ownShip\": \"") + key + "\" is missing or outside " + std::to_string(low) + " .. " +
          std::to_string(high);
    return std::nullopt;
  }
  return it->get<double>();
}

bool ApplyOwnShip(const nlohmann::json& o, int64_t clock, std::string& why) {
  if (!o.is_object()) {
    why = "\"ownShip\" is not an object";
    return false;
  }
  const auto lat = Number(o, "latitude", -85, 85, why), lon = Number(o, "longitude", -180, 180, why),
             sog = Number(o, "sog", 0, 102.2, why), cog = Number(o, "cog", 0, 359.99, why),
             heading = Number(o, "heading", 0, 359, why), length = Number(o, "length", 0, 1000, why),
             beam = Number(o, "beam", 0, 200, why), toPort = Number(o, "toPort", 0, 200, why),
             toStern = Number(o, "toStern", 0, 1000, why);
  if (!lat || !lon || !sog || !cog || !heading || !length || !beam || !toPort || !toStern) return false;
  using Velmar::RoundHalfAwayI32;
  Velmar::OwnShip& own = Velmar::g_ownShip;
  Velmar::MutexLock lock(own.mutex);
  Velmar::Target& t = own.record;
  t.time = clock;
  t.lat = RoundHalfAwayI32(*lat * 1e6);
  t.lon = RoundHalfAwayI32(*lon * 1e6);
  Velmar::NavMercator().Forward(t.lon / 1e6, t.lat / 1e6, t.x, t.y);
  t.sog = uint16_t(RoundHalfAwayI32(*sog * 1852000.0 / 3600.0));
  t.cog = uint16_t(RoundHalfAwayI32(*cog * 100));
  t.heading = uint16_t(RoundHalfAwayI32(*heading * 100));
  t.length = uint16_t(RoundHalfAwayI32(*length * 10));
  t.width = uint16_t(RoundHalfAwayI32(*beam * 10));
  t.left = uint16_t(RoundHalfAwayI32(*toPort * 10));
  t.trail = uint16_t(RoundHalfAwayI32(*toStern * 10));
  own.state.store(Velmar::OwnShip::kFromAis);
  return true;
}

bool SelectSceneRoutes(const nlohmann::json& r, std::string& why) {
  if (!r.is_object()) {
    why = "\"routes\" is not an object";
    return false;
  }
  for (const auto& [key, value] : r.items()) {
    if (key != "shared" && key != "local" && key != "nextWaypoint" && key != "waypointTimes") {
      why = "\"routes\": unknown key \"" + key + "\"";
      return false;
    }
  }
  const auto select = [&r, &why](const char* key, Velmar::RouteStore& store) {
    const auto it = r.find(key);
    if (it == r.end()) return true;
    if (!it->is_string() || !store.Select(it->get<std::string>())) {
      why = std::string("\"routes\": \"") + key + "\" names no route of that store";
      return false;
    }
    return true;
  };
  if (!select("shared", Velmar::SharedRouteStore()) || !select("local", Velmar::LocalRouteStore())) return false;
  Velmar::RouteStore& shared = Velmar::SharedRouteStore();
  Velmar::MutexLock lock(shared.mutex);
  if (const auto it = r.find("nextWaypoint"); it != r.end()) {
    if (!it->is_number_integer()) {
      why = "\"routes\": \"nextWaypoint\" is not a whole number";
      return false;
    }
    shared.monitoring.nextWaypoint = it->get<int32_t>();
  }
  if (const auto it = r.find("waypointTimes"); it != r.end()) {
    if (!it->is_array()) {
      why = "\"routes\": \"waypointTimes\" is not an array";
      return false;
    }
    shared.monitoring.waypointTimes.clear();
    for (const auto& t : *it) {
      // JSON has no infinity: a null stands for a time never reached.
      shared.monitoring.waypointTimes.push_back(t.is_number() ? t.get<double>()
                                                              : std::numeric_limits<double>::infinity());
    }
  }
  return true;
}

bool SceneFlag(const nlohmann::json& root, const char* key, bool& out, std::string& why) {
  const auto it = root.find(key);
  if (it == root.end()) return true;
  if (!it->is_boolean()) {
    why = std::string("\"") + key + "\" is not true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// Opens the stores the overlay layers draw, from the home's folders, without
// creating any file.
void OpenOverlayStores() {
  using namespace Velmar;
  const std::string data = DataFolder() + "data/", userdb = DataFolder() + "userdb/";
  LoadDefaultSymbolTables();
  SharedRouteStore().Load(data + kSharedRouteFile);
  if (std::ifstream(userdb + kLocalRouteFile).good()) LocalRouteStore().Load(userdb + kLocalRouteFile);
  UserMarks().Load();
  Notices().Load(data + kNoticeFile);
  Corrections().Load(data + kCorrectionFile);
}

}  // namespace

bool LoadScene(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "--scene: cannot read " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    why = "--scene: " + path + " is not a JSON object";
    return false;
  }
  for (const auto& [key, value] : root.items()) {
    if (key != "clock" && key != "settings" && key != "ownShip" && key != "ruler" && key != "routes" &&
        key != "routeEditor" && key != "noticesHidden" && !IsEditSceneKey(key)) {
      why = "--scene: unknown key \"" + key + "\"";
      return false;
    }
  }
  int64_t clock = 0;
  if (const auto it = root.find("clock"); it != root.end()) {
    if (!it->is_number_integer()) {
      why = "--scene: \"clock\" is not whole seconds";
      return false;
    }
    clock = it->get<int64_t>();
  }
  if (const auto it = root.find("settings"); it != root.end() && !ApplySettings(*it, why)) {
    why = "--scene: " + why;
    return false;
  }
  if (const auto it = root.find("ownShip"); it != root.end() && !ApplyOwnShip(*it, clock, why)) {
    why = "--scene: " + why;
    return false;
  }
  if (const auto it = root.find("ruler"); it != root.end()) {
    if (!it->is_array()) {
      why = "--scene: \"ruler\" is not an array of [x, y] taps";
      return false;
    }
    for (const nlohmann::json& tap : *it) {
      if (!tap.is_array() || tap.size() != 2 || !tap[0].is_number_integer() || !tap[1].is_number_integer()) {
        why = "--scene: a ruler tap is not [x, y] in whole pixels";
        return false;
      }
      g_rulerTaps.emplace_back(tap[0].get<int32_t>(), tap[1].get<int32_t>());
    }
  }
  OpenOverlayStores();
  OpenToolStores();
  if (!ApplyEditScene(root, why)) {
    why = "--scene: " + why;
    return false;
  }
  bool editor = false, hidden = false;
  if (!SceneFlag(root, "routeEditor", editor, why) || !SceneFlag(root, "noticesHidden", hidden, why)) {
    why = "--scene: " + why;
    return false;
  }
  Velmar::RouteEditorOpen.store(editor);
  Velmar::Notices().hidden.store(hidden);
  if (const auto it = root.find("routes"); it != root.end() && !SelectSceneRoutes(*it, why)) {
    why = "--scene: " + why;
    return false;
  }
  return true;
}

void RegisterSceneLayers() {
  using namespace Velmar;
  Chart& chart = MainChart();
  // Drawn into the chart image in the rendered list's order: corrections
  // first, then marks, routes and notices.
  chart.renderLayers.Add(std::make_shared<CORLyr>());
  chart.renderLayers.Add(std::make_shared<UserMarkLayer>());
  chart.renderLayers.Add(std::make_shared<RouteLayer>());
  chart.renderLayers.Add(std::make_shared<NoticeLayer>());
  RegisterEditLayersBeforeOwnShip();
  chart.overlayLayers.Add(std::make_shared<OwnShipLayer>());
  chart.overlayLayers.Add(std::make_shared<PreShipLayer>());
  chart.overlayLayers.Add(std::make_shared<RulerLayer>());
  RegisterEditLayersAfterRuler();
}

void PrepareScene() {
  using namespace Velmar;
  // The AIS ship layer loads the own ship's berth data; until it exists the
  // scene does.
  double x = 0, y = 0;
  {
    MutexLock lock(g_ownShip.mutex);
    x = g_ownShip.record.x;
    y = g_ownShip.record.y;
  }
  if (g_ownDockModeStandIn.load() && !IsUnsetValue(x)) PrepareBerthData(FindChartCellAt(x, y));
  for (const auto& [sx, sy] : g_rulerTaps) g_ruler.AddPoint(sx, sy);
}

void PrintRuler() {
  using namespace Velmar;
  MutexLock lock(g_ruler.mutex);
  if (g_ruler.points.empty()) return;
  nlohmann::json line;
  line["layer"] = "ruler";
  line["points"] = nlohmann::json::array();
  line["legs"] = nlohmann::json::array();
  line["labels"] = nlohmann::json::array();
  for (size_t i = 0; i < g_ruler.points.size(); ++i) {
    const RulerPoint& p = g_ruler.points[i];
    line["points"].push_back({p.lonDeg, p.latDeg});
    if (i == 0) continue;
    double course = 0, distance = 0;
    LayerEllipsoid().RhumbInverse(g_ruler.points[i - 1].latDeg, g_ruler.points[i - 1].lonDeg, p.latDeg, p.lonDeg,
                                  course, distance);
    line["legs"].push_back({course, distance});
    line["labels"].push_back(RulerDistanceText(distance));
    line["labels"].push_back(RulerCourseText(course, distance));
  }
  line["total"] = g_ruler.totalM;
  line["labels"].push_back(RulerDistanceText(g_ruler.totalM));
  std::printf("%s\n", line.dump().c_str());
}


namespace {

// Prints each label of a store's selected route as the route layer draws it.
void ReportRouteLabels(Velmar::RouteStore& store, const char* name) {
  using namespace Velmar;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter)) return;
  const ChartViewParams view = MainChart().Snapshot();
  OverlayRecorder recorder;
  {
    MutexLock lock(store.mutex);
    if (store.selected == nullptr) return;
    RoutePass pass = CurrentRoutePass(view, painter);
    pass.sink = &recorder;
    pass.aborted = nullptr;
    DrawRoutePoints(store.selected->points, store.monitoring.nextWaypoint, store.monitoring.waypointTimes, pass);
  }
  for (const OverlayCall* c : recorder.Of(OverlayCall::kText)) {
    nlohmann::json line;
    line["layer"] = "route";
    line["store"] = name;
    line["text"] = ToNarrow(c->text);
    line["anchor"] = {c->box.left, c->box.top};
    std::printf("%s\n", line.dump().c_str());
  }
}

}  // namespace

void PrintReport() {
  using namespace Velmar;
  PrintRuler();
  ReportRouteLabels(SharedRouteStore(), "shared");
  ReportRouteLabels(LocalRouteStore(), "local");
  PrintEditReport();
  for (const DockingDistance& r : g_ownDocking.results) {
    const PointD from = WorldToGeo(r.from), to = WorldToGeo(r.to);
    nlohmann::json line;
    line["layer"] = "docking";
    line["mmsi"] = 0;
    line["ahead"] = r.ahead;
    line["corner"] = r.corner;
    line["distance"] = std::round(r.distanceM * 100) / 100;
    line["label"] = DockingLabelText(r, g_ownDocking.speedMmPerS);
    line["from"] = {from.x, from.y};
    line["to"] = {to.x, to.y};
    std::printf("%s\n", line.dump().c_str());
  }
}

}  // namespace scene
