#include "scene.h"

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
#include "layers/aton_layer.h"
#include "layers/berth_cache.h"
#include "layers/cpa_layer.h"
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
#include "layers/ship_layer.h"
#include "layers/sounding_settings.h"
#include "layers/symbol_table.h"
#include "layers/user_mark_layer.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/nav_queries.h"
#include "nav/plan_store.h"
#include "nav/target_registry.h"
#include "nav/track.h"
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
              "OwnDockMode", "AisDockMode" (numbers)
  "ownShip"   {"latitude", "longitude" (degrees), "sog" (knots), "cog",
              "heading" (degrees), "length", "beam", "toPort", "toStern" (metres),
              "draught" (metres, optional)}: an own ship with AIS data
  "targets"   [{"mmsi", "latitude", "longitude", "sog", "cog", "heading" (as the
              own ship; a heading above 359 or left out: none), "rot" (degrees a
              minute), "length", "beam", "toPort", "toStern", "draught" (metres),
              "name", "callSign", "shipType", "age" (seconds before "clock"),
              "dangerous" (true or false), "track" [[lon, lat], ...]}, ...]:
              AIS targets (all but "mmsi", "latitude" and "longitude" optional)
  "aids"      [{"mmsi", "latitude", "longitude", "name"}, ...]: aids to navigation
  "picked"    MMSI: the picked target
  "plan"      a pilotage-plan document: {"defaultColor": [r, g, b(, a)],
              "items": [{"mmsi", "nameZH"}, ...]}
  "focused"   [{"mmsi", "color": [r, g, b(, a)], "name"}, ...]: focused ships
  "cpa"       [{"mmsi", "showCpa", "showBcr" (true or false), "cpaColor",
              "bcrColor" ([r, g, b(, a)])}, ...]: the ship card's CPA requests
  "sounding"  {"own": {"alert" (true or false), "depth" (margin, cm), "range"
              (widening, m)}, "ais": {...}}: the shallow-water checks
  "ruler"     [[x, y], ...]: ruler taps in window pixels
  "routes"    {"shared": NAME, "local": NAME (the routes selected; either may be
              left out), "nextWaypoint": N, "waypointTimes": [seconds, ...]
              (the monitoring values of the shared store)}
  "routeEditor"    true: the route-waypoint editor is open (leg labels)
  "noticesHidden"  true: the notices are hidden
The route, user-mark, notice and correction stores are opened from the home
("route.lst", "announce.lst", "correct.lst" in data/, "localRoute.lst" and
"usermark.lst" in userdb/) and drawn with the default mark styles. The layers
built so far are drawn in their list order: corrections, AIS ships, aids,
marks, routes, notices and CPA geometry into the chart image, then own ship,
predicted ships and ruler (painted).
--report prints a JSON line per result the layers keep:
  {"layer":"docking","mmsi":0,"ahead":0|1,"corner":N,"distance":M,"label":"...",
   "from":[lon,lat],"to":[lon,lat]}
  {"layer":"ruler","points":[[lon,lat],...],"legs":[[course,metres],...],
   "total":M,"labels":["...",...]}
  {"layer":"route","store":"shared"|"local","text":"...","anchor":[x,y]}
   (each route label, waypoints' and legs', in drawing order)
  {"layer":"cpa","mmsi":N,"cpa":M,"tcpa":S,"bcr":M,"bct":S} (each request)
  {"layer":"hazard","ship":"own"|"picked","points":[[lon,lat],...]}
  the picked target's docking distances as "docking" lines with its MMSI
)";

namespace {

using Velmar::g_shipDisplaySettings;

std::vector<std::pair<int32_t, int32_t>> g_rulerTaps;
std::vector<Velmar::CpaRequest> g_cpaRequests;
Velmar::FocusedShipMap g_focused;
std::shared_ptr<Velmar::ShipLayer> g_shipLayer;
std::shared_ptr<Velmar::CPALyr> g_cpaLayer;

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
  std::atomic<uint8_t> aisDockMode{0};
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
      SetField(s, "VECMRK", vectorMarks, why) && SetField(s, "OwnDockMode", dockMode, why) &&
      SetField(s, "AisDockMode", aisDockMode, why);
  if (!ok) return false;
  d.vectorMarks.exchange(vectorMarks.load());
  Velmar::g_ownDockModeStandIn.exchange(dockMode.load() != 0 ? 1 : 0);
  Velmar::SetOwnDockMode(dockMode.load() != 0);
  Velmar::SetAisDockMode(aisDockMode.load() != 0);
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
  std::optional<double> draught = 0.0;
  if (o.contains("draught")) draught = Number(o, "draught", 0, 65, why);
  if (!draught) return false;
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
  t.draught = uint16_t(RoundHalfAwayI32(*draught * 1000));
  own.state.store(Velmar::OwnShip::kFromAis);
  return true;
}

// Reads an optional number of an element of a scene list into out; false with
// the reason when it is there but not a number within low .. high.
bool OptionalNumber(const nlohmann::json& o, const char* list, const char* key, double low, double high,
                    double& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_number() || !(it->get<double>() >= low && it->get<double>() <= high)) {
    why = std::string("\"") + list + "\": \"" + key + "\" is not a number within " + std::to_string(low) + " .. " +
          std::to_string(high);
    return false;
  }
  out = it->get<double>();
  return true;
}

bool OptionalText(const nlohmann::json& o, const char* list, const char* key, std::string& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_string()) {
    why = std::string("\"") + list + "\": \"" + key + "\" is not text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool OptionalFlag(const nlohmann::json& o, const char* list, const char* key, bool& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_boolean()) {
    why = std::string("\"") + list + "\": \"" + key + "\" is not true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// [r, g, b] or [r, g, b, a], each 0 .. 255.
bool ReadColour(const nlohmann::json& o, const char* list, const char* key, Velmar::Color& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  const bool shape = it->is_array() && (it->size() == 3 || it->size() == 4);
  uint8_t c[4] = {0, 0, 0, 255};
  for (size_t i = 0; shape && i < it->size(); ++i) {
    if (!(*it)[i].is_number_integer() || (*it)[i].get<int64_t>() < 0 || (*it)[i].get<int64_t>() > 255) {
      why = std::string("\"") + list + "\": \"" + key + "\" is not [r, g, b(, a)] of 0 .. 255";
      return false;
    }
    c[i] = uint8_t((*it)[i].get<int64_t>());
  }
  if (!shape) {
    why = std::string("\"") + list + "\": \"" + key + "\" is not [r, g, b(, a)] of 0 .. 255";
    return false;
  }
  out = Velmar::Color(c[0], c[1], c[2], c[3]);
  return true;
}

bool ReadMmsi(const nlohmann::json& o, const char* list, uint32_t& mmsi, std::string& why) {
  const auto it = o.find("mmsi");
  if (it == o.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 999999999) {
    why = std::string("\"") + list + "\": an element has no \"mmsi\" of at most nine digits";
    return false;
  }
  mmsi = uint32_t(it->get<uint64_t>());
  return true;
}

// The fields of a target element, in the units of the scene.
struct SceneTarget {
  double lat = 0, lon = 0, sog = 0, cog = 0, heading = 511, rot = 0, length = 0, beam = 0, toPort = 0,
         toStern = 0, draught = 0, shipType = 0, age = 0;
  bool dangerous = false;
  std::string name, callSign;
};

bool ReadSceneTarget(const nlohmann::json& e, SceneTarget& t, std::string& why) {
  const char* l = "targets";
  if (!e.contains("latitude") || !e.contains("longitude")) {
    why = "\"targets\": an element has no \"latitude\" or \"longitude\"";
    return false;
  }
  return OptionalNumber(e, l, "latitude", -85, 85, t.lat, why) &&
         OptionalNumber(e, l, "longitude", -180, 180, t.lon, why) && OptionalNumber(e, l, "sog", 0, 102.2, t.sog, why) &&
         OptionalNumber(e, l, "cog", 0, 359.99, t.cog, why) && OptionalNumber(e, l, "heading", 0, 511, t.heading, why) &&
         OptionalNumber(e, l, "rot", -720, 720, t.rot, why) && OptionalNumber(e, l, "length", 0, 1000, t.length, why) &&
         OptionalNumber(e, l, "beam", 0, 200, t.beam, why) && OptionalNumber(e, l, "toPort", 0, 200, t.toPort, why) &&
         OptionalNumber(e, l, "toStern", 0, 1000, t.toStern, why) &&
         OptionalNumber(e, l, "draught", 0, 65, t.draught, why) &&
         OptionalNumber(e, l, "shipType", 0, 255, t.shipType, why) && OptionalNumber(e, l, "age", 0, 1e9, t.age, why) &&
         OptionalFlag(e, l, "dangerous", t.dangerous, why) && OptionalText(e, l, "name", t.name, why) &&
         OptionalText(e, l, "callSign", t.callSign, why);
}

bool ReadTrack(const nlohmann::json& e, int64_t time, Velmar::Target& t, std::string& why) {
  const auto it = e.find("track");
  if (it == e.end()) return true;
  if (!it->is_array()) {
    why = "\"targets\": \"track\" is not an array of [lon, lat]";
    return false;
  }
  t.track = std::make_unique<Velmar::Track>();
  int64_t when = time - int64_t(it->size());
  for (const nlohmann::json& p : *it) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
      why = "\"targets\": a track point is not [lon, lat]";
      return false;
    }
    const Velmar::PointD w = Velmar::GeoToWorld(p[0].get<double>(), p[1].get<double>());
    t.track->Append(++when, w.x, w.y);
  }
  return true;
}

bool ApplyTargets(const nlohmann::json& list, int64_t clock, std::string& why) {
  using namespace Velmar;
  if (!list.is_array()) {
    why = "\"targets\" is not an array";
    return false;
  }
  TargetRegistry& registry = g_targetRegistry;
  MutexLock lock(registry.mutex);
  for (const nlohmann::json& e : list) {
    uint32_t mmsi = 0;
    SceneTarget s;
    if (!e.is_object() || !ReadMmsi(e, "targets", mmsi, why) || !ReadSceneTarget(e, s, why)) {
      if (why.empty()) why = "\"targets\": an element is not an object";
      return false;
    }
    Target& t = *registry.GetOrCreate(mmsi);
    t.time = clock - int64_t(s.age);
    t.lat = RoundHalfAwayI32(s.lat * 1e6);
    t.lon = RoundHalfAwayI32(s.lon * 1e6);
    NavMercator().Forward(t.lon / 1e6, t.lat / 1e6, t.x, t.y);
    t.sog = uint16_t(RoundHalfAwayI32(s.sog * 1852000.0 / 3600.0));
    t.cog = uint16_t(RoundHalfAwayI32(s.cog * 100));
    t.heading = s.heading > 359 ? 51100 : uint16_t(RoundHalfAwayI32(s.heading * 100));
    t.rot = int16_t(RoundHalfAwayI32(s.rot / 60 * 100));
    t.length = uint16_t(RoundHalfAwayI32(s.length * 10));
    t.width = uint16_t(RoundHalfAwayI32(s.beam * 10));
    t.left = uint16_t(RoundHalfAwayI32(s.toPort * 10));
    t.trail = uint16_t(RoundHalfAwayI32(s.toStern * 10));
    t.draught = uint16_t(RoundHalfAwayI32(s.draught * 1000));
    t.shipType = uint8_t(s.shipType);
    t.dangerous = s.dangerous ? 1 : 0;
    std::snprintf(t.name, sizeof t.name, "%s", s.name.c_str());
    std::snprintf(t.callSign, sizeof t.callSign, "%s", s.callSign.c_str());
    if (!ReadTrack(e, t.time, t, why)) return false;
    CompactTarget& c = *registry.GetOrCreateCompact(mmsi);
    c.time = t.time;
    c.lat = t.lat;
    c.lon = t.lon;
    c.x = t.x;
    c.y = t.y;
  }
  return true;
}

bool ApplyAids(const nlohmann::json& list, int64_t clock, std::string& why) {
  using namespace Velmar;
  if (!list.is_array()) {
    why = "\"aids\" is not an array";
    return false;
  }
  MutexLock lock(g_targetRegistry.mutex);
  for (const nlohmann::json& e : list) {
    uint32_t mmsi = 0;
    double lat = 0, lon = 0;
    std::string name;
    if (!e.is_object() || !ReadMmsi(e, "aids", mmsi, why) || !e.contains("latitude") || !e.contains("longitude") ||
        !OptionalNumber(e, "aids", "latitude", -85, 85, lat, why) ||
        !OptionalNumber(e, "aids", "longitude", -180, 180, lon, why) || !OptionalText(e, "aids", "name", name, why)) {
      if (why.empty()) why = "\"aids\": an element is not an object with \"latitude\" and \"longitude\"";
      return false;
    }
    AtoNRecord& a = *g_targetRegistry.GetOrCreateAtoN(mmsi);
    a.time = clock;
    a.lat = RoundHalfAwayI32(lat * 1e6);
    a.lon = RoundHalfAwayI32(lon * 1e6);
    NavMercator().Forward(a.lon / 1e6, a.lat / 1e6, a.x, a.y);
    a.name = name;
  }
  return true;
}

bool ApplyFocused(const nlohmann::json& list, std::string& why) {
  if (!list.is_array()) {
    why = "\"focused\" is not an array";
    return false;
  }
  for (const nlohmann::json& e : list) {
    uint32_t mmsi = 0;
    Velmar::Color c;
    std::string name;
    if (!e.is_object() || !ReadMmsi(e, "focused", mmsi, why) || !ReadColour(e, "focused", "color", c, why) ||
        !OptionalText(e, "focused", "name", name, why)) {
      if (why.empty()) why = "\"focused\": an element is not an object";
      return false;
    }
    const uint32_t packed = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
    g_focused[mmsi] = Velmar::FocusedShip{mmsi, packed, name, "scene"};
  }
  Velmar::SetFocusedShipSource([] { return g_focused; });
  return true;
}

bool ApplyCpaRequests(const nlohmann::json& list, std::string& why) {
  if (!list.is_array()) {
    why = "\"cpa\" is not an array";
    return false;
  }
  for (const nlohmann::json& e : list) {
    Velmar::CpaRequest r{0, Velmar::Color(255, 0, 255), Velmar::Color(0, 160, 0), 1, 1};
    bool showCpa = true, showBcr = true;
    if (!e.is_object() || !ReadMmsi(e, "cpa", r.mmsi, why) || !OptionalFlag(e, "cpa", "showCpa", showCpa, why) ||
        !OptionalFlag(e, "cpa", "showBcr", showBcr, why) || !ReadColour(e, "cpa", "cpaColor", r.cpaColour, why) ||
        !ReadColour(e, "cpa", "bcrColor", r.bcrColour, why)) {
      if (why.empty()) why = "\"cpa\": an element is not an object";
      return false;
    }
    r.showCpa = showCpa ? 1 : 0;
    r.showBcr = showBcr ? 1 : 0;
    g_cpaRequests.push_back(r);
  }
  return true;
}

bool ReadSoundingGroup(const nlohmann::json& o, const char* key, Velmar::SoundingCheckSettings& out,
                       std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  double depth = out.depthMarginCm, range = out.rangeM;
  if (!it->is_object() || !OptionalFlag(*it, "sounding", "alert", out.alert, why) ||
      !OptionalNumber(*it, "sounding", "depth", 0, 10000, depth, why) ||
      !OptionalNumber(*it, "sounding", "range", 0, 10000, range, why)) {
    if (why.empty()) why = std::string("\"sounding\": \"") + key + "\" is not an object";
    return false;
  }
  out.depthMarginCm = float(depth);
  out.rangeM = float(range);
  return true;
}

bool ApplySounding(const nlohmann::json& o, std::string& why) {
  Velmar::SoundingCheckSettings own = Velmar::g_soundingSettings.Own(), ais = Velmar::g_soundingSettings.Ais();
  if (!o.is_object()) {
    why = "\"sounding\" is not an object";
    return false;
  }
  if (!ReadSoundingGroup(o, "own", own, why) || !ReadSoundingGroup(o, "ais", ais, why)) return false;
  Velmar::g_soundingSettings.SetOwn(own);
  Velmar::g_soundingSettings.SetAis(ais);
  return true;
}

bool ApplyPicked(const nlohmann::json& v, std::string& why) {
  if (!v.is_number_unsigned()) {
    why = "\"picked\" is not an MMSI";
    return false;
  }
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  Velmar::g_targetRegistry.pickedMmsi = uint32_t(v.get<uint64_t>());
  return true;
}

bool ApplyPlan(const nlohmann::json& v, std::string& why) {
  if (!v.is_object()) {
    why = "\"plan\" is not a plan document object";
    return false;
  }
  Velmar::OnPlanMessage(v.dump());
  return true;
}

// Applies the scene keys of the targets, aids and the layers that draw them.
bool ApplyShipKeys(const nlohmann::json& root, int64_t clock, std::string& why) {
  const auto apply = [&root](const char* key, auto&& f) {
    const auto it = root.find(key);
    return it == root.end() || f(*it);
  };
  return apply("targets", [&](const nlohmann::json& v) { return ApplyTargets(v, clock, why); }) &&
         apply("aids", [&](const nlohmann::json& v) { return ApplyAids(v, clock, why); }) &&
         apply("picked", [&](const nlohmann::json& v) { return ApplyPicked(v, why); }) &&
         apply("plan", [&](const nlohmann::json& v) { return ApplyPlan(v, why); }) &&
         apply("focused", [&](const nlohmann::json& v) { return ApplyFocused(v, why); }) &&
         apply("cpa", [&](const nlohmann::json& v) { return ApplyCpaRequests(v, why); }) &&
         apply("sounding", [&](const nlohmann::json& v) { return ApplySounding(v, why); });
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
        key != "routeEditor" && key != "noticesHidden" && key != "targets" && key != "aids" && key != "picked" &&
        key != "plan" && key != "focused" && key != "cpa" && key != "sounding") {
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
  if (!ApplyShipKeys(root, clock, why)) {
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
  g_shipLayer = std::make_shared<ShipLayer>();
  chart.renderLayers.Add(g_shipLayer);
  chart.renderLayers.Add(std::make_shared<AtoNLayer>());
  chart.renderLayers.Add(std::make_shared<UserMarkLayer>());
  chart.renderLayers.Add(std::make_shared<RouteLayer>());
  chart.renderLayers.Add(std::make_shared<NoticeLayer>());
  g_cpaLayer = std::make_shared<CPALyr>();
  for (const CpaRequest& r : g_cpaRequests) g_cpaLayer->SetRequest(r.mmsi, r);
  chart.renderLayers.Add(g_cpaLayer);
  chart.overlayLayers.Add(std::make_shared<OwnShipLayer>());
  chart.overlayLayers.Add(std::make_shared<PreShipLayer>());
  chart.overlayLayers.Add(std::make_shared<RulerLayer>());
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

void PrintDocking(const Velmar::DockingState& d, uint32_t mmsi) {
  using namespace Velmar;
  for (const DockingDistance& r : d.results) {
    const PointD from = WorldToGeo(r.from), to = WorldToGeo(r.to);
    nlohmann::json line;
    line["layer"] = "docking";
    line["mmsi"] = mmsi;
    line["ahead"] = r.ahead;
    line["corner"] = r.corner;
    line["distance"] = std::round(r.distanceM * 100) / 100;
    line["label"] = DockingLabelText(r, d.speedMmPerS);
    line["from"] = {from.x, from.y};
    line["to"] = {to.x, to.y};
    std::printf("%s\n", line.dump().c_str());
  }
}

void PrintHazards(const std::vector<Velmar::IntPoint>& points, const char* ship) {
  if (points.empty()) return;
  nlohmann::json line;
  line["layer"] = "hazard";
  line["ship"] = ship;
  line["points"] = nlohmann::json::array();
  for (const Velmar::IntPoint p : points) {
    const Velmar::PointD g = Velmar::WorldToGeo(Velmar::PointD(p.x / 100.0, p.y / 100.0));
    line["points"].push_back({std::round(g.x * 1e7) / 1e7, std::round(g.y * 1e7) / 1e7});
  }
  std::printf("%s\n", line.dump().c_str());
}

void PrintShips() {
  using namespace Velmar;
  if (g_cpaLayer) {
    for (const CpaRequest& r : g_cpaRequests) {
      CpaEntry e;
      g_cpaLayer->GetCpa(r.mmsi, &e.cpa, &e.tcpa, &e.bcr, &e.bct);
      nlohmann::json line;
      line["layer"] = "cpa";
      line["mmsi"] = r.mmsi;
      line["cpa"] = std::round(e.cpa * 10) / 10;
      line["tcpa"] = std::round(e.tcpa * 10) / 10;
      line["bcr"] = std::round(e.bcr * 10) / 10;
      line["bct"] = std::round(e.bct * 10) / 10;
      std::printf("%s\n", line.dump().c_str());
    }
  }
  if (!g_shipLayer) return;
  uint32_t picked = 0;
  {
    MutexLock lock(g_targetRegistry.mutex);
    picked = g_targetRegistry.pickedMmsi;
  }
  if (g_shipLayer->state().picked.valid) PrintDocking(g_targetDocking, picked);
  PrintHazards(g_shipLayer->state().ownHazards, "own");
  PrintHazards(g_shipLayer->state().targetHazards, "picked");
}

void PrintReport() {
  using namespace Velmar;
  PrintRuler();
  ReportRouteLabels(SharedRouteStore(), "shared");
  ReportRouteLabels(LocalRouteStore(), "local");
  PrintShips();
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
