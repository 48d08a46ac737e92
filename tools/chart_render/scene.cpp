/*
 * Turns a JSON description of a chart situation into program state, sets up the layers that draw
 * it, and prints what those layers kept as JSON lines. LoadScene must come first: it fills the
 * stores, registry and settings and collects the CPA requests that RegisterSceneLayers hands over
 * and the ruler taps that PrepareScene adds. PrintReport belongs after the drawing, as it reads
 * results the layers hold from their last paint. The layers stay reachable for it through
 * g_shipLayer, g_cpaLayer and Encounter(). A scene refused halfway leaves whatever was applied
 * before the bad value in place.
 */
#include "scene.h"

#include "edit_scene.h"
#include "panel_scene.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/tide_set.h"
#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/mercator.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "layers/aton_layer.h"
#include "layers/berth_cache.h"
#include "layers/cpa_layer.h"
#include "layers/correction_layer.h"
#include "layers/docking_state.h"
#include "layers/layer_conventions.h"
#include "layers/map_tip_cards.h"
#include "layers/map_tips_layer.h"
#include "layers/meeting_layer.h"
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
#include "layers/tide_layer.h"
#include "layers/user_mark_layer.h"
#include "nav/ais_reports.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/nav_queries.h"
#include "nav/plan_store.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "nav/route_store.h"
#include "nav/ship_meeting.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/tracking_layer.h"

namespace scene {

// ApplyScene refuses a top-level key that is not in its own list or claimed by IsEditSceneKey or
// IsPanelSceneKey, so a key described here also needs an entry there.
const char kSceneHelp[] = R"(Scene file (--scene), a JSON object:
  "clock"     seconds since 1970: the time of the own ship's fix; the calendar runs on
              from it, so the layers measure ages (a target's fade) against it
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
              (the monitoring values of the shared store, which otherwise
              come from the monitor's step for the scene's own ship; the
              last time is also the time to the route's end)}
  "routeEditor"    true: the route-waypoint editor is open (leg labels)
  "noticesHidden"  true: the notices are hidden
  "ownShipReports" [{"time" (seconds since 1970), "latitude", "longitude",
              "sog" (knots), "cog", "heading" (degrees)}, ...]: own-ship
              reports fed in order after "ownShip" (which gives the hull), each
              at its time, so the motion filter sees the ship turn; the tool's
              clock then runs on from the last one
  "meeting"   {"on": true|false ("MeetingPoint"), "trial": true|false (the
              trial-manoeuvre byte), "waypoint": {"name", "latitude",
              "longitude"}, "junction": true|false, "range" (metres),
              "ownSpeed" (m/s), "ships": [{"mmsi", "label", "length", "width"
              (metres), "meet": [latitude, longitude] (left out: no meeting),
              "event": 0|1|2, "eventAt": [latitude, longitude], "danger":
              true|false, "kind": 1|2}, ...]}: an encounter snapshot
  "tides"     {"shown": true|false, "stations": [{"name", "latitude",
              "longitude", "samples": [[seconds, level], ...]}, ...]}: tide
              stations drawn at the scene's "clock"
  "cards"     [{"mmsi": N or "point": [latitude, longitude], "frame": [left,
              top, right, bottom] (window pixels), "dragging": true|false,
              "justShown": true|false}, ...]: map-tip cards in a stand-in
              container
  "clicks"    [[x, y], ...]: clicks on the meeting layer after the picture,
              answered in the report
  "notices"   [{"latitude", "longitude" (degrees), "text"}, ...]: point notices
              added to those of the home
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
  {"layer":"ownShip","reports":N,"latitude":..,"longitude":..,"heading":..,
   "track":N,"rateOfTurn":R} (after "ownShipReports"; R in degrees a minute)
  {"layer":"meeting","mmsi":N,"anchor":[x,y],"box":[left,top,right,bottom]}
   (each meeting label)
  {"layer":"tide","name":"...","at":[x,y],"gauge":true|false,"label":"...",
   "box":[left,top,right,bottom]} (each station drawn)
  {"layer":"mapTips","card":N,"anchorIndex":N,"from":[x,y],"anchor":[x,y],
   "frame":[left,top,right,bottom],"pins":[[left,...],[top,...]]}
  {"layer":"meetingClick","click":[x,y],"hit":true|false,"called":[mmsi,x,y]
   (left out without a call back),"highlight":N}
  {"layer":"cpa","mmsi":N,"cpa":M,"tcpa":S,"bcr":M,"bct":S} (each request; null where there is no value)
  {"layer":"hazard","ship":"own"|"picked","points":[[lon,lat],...]}
  the picked target's docking distances as "docking" lines with its MMSI
)";

namespace {

using Velmar::g_shipDisplaySettings;

// Window pixels, checked and collected by ApplyScene and added to g_ruler by PrepareScene.
std::vector<std::pair<int32_t, int32_t>> g_rulerTaps;
// Collected by ApplyCpaRequests, handed to the CPA layer in RegisterSceneLayers and walked again
// by PrintShips, which prints one line per entry in this order. Requests added after the layers
// are registered would be reported without having been set.
std::vector<Velmar::CpaRequest> g_cpaRequests;
// Keyed by MMSI. The source function that ApplyFocused installs returns a copy of this map at each
// call, so later changes here show up at the next call.
Velmar::FocusedShipMap g_focused;
// This pointer and g_cpaLayer are null until RegisterSceneLayers runs. PrintShips tests each
// before use, so a report without layers leaves their lines out.
std::shared_ptr<Velmar::ShipLayer> g_shipLayer;
std::shared_ptr<Velmar::CPALyr> g_cpaLayer;

template <class T>
bool SetField(const nlohmann::json& settings, const char* key, std::atomic<T>& field, std::string& why) {
  // An absent key counts as success and leaves the field as it was, so a scene names just the
  // settings it wants to change.
  const auto it = settings.find(key);
  if (it == settings.end()) return true;
  if (!it->is_number()) {
    why = std::string("\"settings\": \"") + key + "\" is not a number";
    return false;
  }
  const double value = it->get<double>();
  // The range is checked before the cast because converting a double that does not fit an integer
  // type is undefined behaviour in C++. A fraction within range is dropped for an integer field:
  // 2.7 is stored as 2.
  if (!FitsNumber<T>(value)) {
    why = std::string("\"settings\": \"") + key + "\" is out of range";
    return false;
  }
  field.exchange(static_cast<T>(value));
  return true;
}

bool ApplySettings(const nlohmann::json& s, std::string& why) {
  if (!s.is_object()) {
    why = "\"settings\" is not an object";
    return false;
  }
  Velmar::ShipDisplaySettings& d = g_shipDisplaySettings;
  // SetField writes to atomics, so these three values get temporary ones and are passed on once
  // the whole object has been read. The marks start from the present value and survive a missing
  // key. The two dock modes start from 0, so a "settings" object that leaves them out turns both
  // off.
  std::atomic<uint8_t> vectorMarks{d.vectorMarks.load()};
  std::atomic<uint8_t> dockMode{0};
  std::atomic<uint8_t> aisDockMode{0};
  // The chain stops at the first bad value, and why then names that key. The fields of d before it
  // in the chain have already been changed by then.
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
  Velmar::SetOwnDockMode(dockMode.load() != 0);
  Velmar::SetAisDockMode(aisDockMode.load() != 0);
  return true;
}

// Reads a number that must be there, both ends of the range allowed. The comparison is written as
// a negated "within", so a value that compares false with everything is refused as well. The last
// argument is just the name put in the message.
std::optional<double> Number(const nlohmann::json& o, const char* key, double low, double high, std::string& why,
                             const char* object = "ownShip") {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number() || !(it->get<double>() >= low && it->get<double>() <= high)) {
    why = std::string("\"") + object + "\": \"" + key + "\" is missing or outside " + std::to_string(low) + " .. " +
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
  // All nine fields are read before the test below, and each failure overwrites why. With both
  // "latitude" and "heading" missing, the message names "heading", the later one.
  const auto lat = Number(o, "latitude", -85, 85, why), lon = Number(o, "longitude", -180, 180, why),
             sog = Number(o, "sog", 0, 102.2, why), cog = Number(o, "cog", 0, 359.99, why),
             heading = Number(o, "heading", 0, 359, why), length = Number(o, "length", 0, 1000, why),
             beam = Number(o, "beam", 0, 200, why), toPort = Number(o, "toPort", 0, 200, why),
             toStern = Number(o, "toStern", 0, 1000, why);
  if (!lat || !lon || !sog || !cog || !heading || !length || !beam || !toPort || !toStern) return false;
  std::optional<double> draught = 0.0;
  // A missing draught counts as 0 m. A draught that is present but bad empties the optional, which
  // the next line turns into a refusal.
  if (o.contains("draught")) draught = Number(o, "draught", 0, 65, why);
  if (!draught) return false;
  using Velmar::RoundHalfAwayI32;
  Velmar::OwnShip& own = Velmar::g_ownShip;
  // Held until the function returns, so another thread taking this mutex sees the whole record or
  // none of it.
  Velmar::MutexLock lock(own.mutex);
  Velmar::Target& t = own.record;
  t.time = clock;
  t.lat = RoundHalfAwayI32(*lat * 1e6);
  t.lon = RoundHalfAwayI32(*lon * 1e6);
  // Projected from the rounded integers rather than from the scene's doubles, so that x and y
  // match exactly the position other code gets from lat and lon.
  Velmar::NavMercator().Forward(t.lon / 1e6, t.lat / 1e6, t.x, t.y);
  // Knots to millimetres a second: 10 kn is 10 * 1852000 / 3600 = 5144.4, stored as 5144. The
  // upper limit of 102.2 kn gives 52576, which still fits 16 bits.
  t.sog = uint16_t(RoundHalfAwayI32(*sog * (Velmar::kMetresPerNm * 1000.0) / 3600.0));
  t.cog = uint16_t(RoundHalfAwayI32(*cog * 100));
  t.heading = uint16_t(RoundHalfAwayI32(*heading * 100));
  // Lengths are kept in tenths of a metre, so the 1000 m limit becomes 10000.
  t.length = uint16_t(RoundHalfAwayI32(*length * 10));
  t.width = uint16_t(RoundHalfAwayI32(*beam * 10));
  t.left = uint16_t(RoundHalfAwayI32(*toPort * 10));
  t.trail = uint16_t(RoundHalfAwayI32(*toStern * 10));
  // Draught is kept in millimetres. The 65 m limit matters here: it gives 65000, just under the
  // 65535 that 16 bits can hold, and a larger limit would wrap in the cast.
  t.draught = uint16_t(RoundHalfAwayI32(*draught * 1000));
  own.state.store(Velmar::OwnShip::kFromAis);
  // The own ship of a scene stands for the vessel's own class A report, not
  // turning.
  t.rot = 0;
  own.rateOfTurnSent = true;
  return true;
}

// Reads an optional number of an element of a scene list into out; false with
// the reason when it is there but not a number within low .. high.
bool OptionalNumber(const nlohmann::json& o, const char* list, const char* key, double low, double high, double& out,
                    std::string& why) {
  // out is left alone when the key is absent, so the caller sets the default beforehand.
  // ReadSceneTarget relies on this for the defaults in SceneTarget.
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

// Keeps the rules of OptionalNumber for text: an absent key leaves out unchanged, and why is
// written only on failure. An empty text is accepted.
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

// Takes a JSON true or false and nothing else: 0 and 1 are refused. An absent key leaves the
// caller's default in out.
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
  // When the shape is wrong the loop below does not run at all, so an element is never indexed in
  // something that is not an array.
  const bool shape = it->is_array() && (it->size() == 3 || it->size() == 4);
  // The fourth entry is the alpha used when the array has three elements: [255, 0, 0] gives an
  // opaque red.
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
  // Compared as 64 bits before the narrowing below. Without that, 4294967297 would turn into 1 and
  // pass as a valid number. Zero is accepted.
  if (it == o.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 999999999) {
    why = std::string("\"") + list + "\": an element has no \"mmsi\" of at most nine digits";
    return false;
  }
  mmsi = uint32_t(it->get<uint64_t>());
  return true;
}

// The fields of a target element, in the units of the scene. As in AIS, a
// speed of 102.3 kn, a course of 360 and a heading of 511 are "not
// available".
struct SceneTarget {
  // Heading is the one field that starts as "not available". A target without "sog" and "cog"
  // therefore lies still with a course of 0 rather than having none.
  double lat = 0, lon = 0, sog = 0, cog = 0, heading = 511, rot = 0, length = 0, beam = 0, toPort = 0, toStern = 0,
         draught = 0, shipType = 0, age = 0;
  bool dangerous = false;
  std::string name, callSign;
};

bool ReadSceneTarget(const nlohmann::json& e, SceneTarget& t, std::string& why) {
  const char* l = "targets";
  // Checked here because OptionalNumber accepts a missing key, which would place the target at
  // latitude 0, longitude 0 without a word.
  if (!e.contains("latitude") || !e.contains("longitude")) {
    why = "\"targets\": an element has no \"latitude\" or \"longitude\"";
    return false;
  }
  return OptionalNumber(e, l, "latitude", -85, 85, t.lat, why) &&
         OptionalNumber(e, l, "longitude", -180, 180, t.lon, why) &&
         OptionalNumber(e, l, "sog", 0, 102.3, t.sog, why) && OptionalNumber(e, l, "cog", 0, 360, t.cog, why) &&
         OptionalNumber(e, l, "heading", 0, 511, t.heading, why) &&
         OptionalNumber(e, l, "rot", -720, 720, t.rot, why) && OptionalNumber(e, l, "length", 0, 1000, t.length, why) &&
         OptionalNumber(e, l, "beam", 0, 200, t.beam, why) && OptionalNumber(e, l, "toPort", 0, 200, t.toPort, why) &&
         OptionalNumber(e, l, "toStern", 0, 1000, t.toStern, why) &&
         OptionalNumber(e, l, "draught", 0, 65, t.draught, why) &&
         OptionalNumber(e, l, "shipType", 0, 255, t.shipType, why) && OptionalNumber(e, l, "age", 0, 1e9, t.age, why) &&
         OptionalFlag(e, l, "dangerous", t.dangerous, why) && OptionalText(e, l, "name", t.name, why) &&
         OptionalText(e, l, "callSign", t.callSign, why);
}

// Gives the target a past track from [lon, lat] pairs, the reverse of the [latitude, longitude]
// order LatLonPoint takes for meeting points and cards. An empty array still creates a track, with
// no points in it.
bool ReadTrack(const nlohmann::json& e, int64_t time, Velmar::Target& t, std::string& why) {
  const auto it = e.find("track");
  if (it == e.end()) return true;
  if (!it->is_array()) {
    why = "\"targets\": \"track\" is not an array of [lon, lat]";
    return false;
  }
  t.track = std::make_unique<Velmar::Track>();
  // The scene gives no times for track points, so they are spaced one second apart and end at the
  // target's own time. For three points and a time of 1000 this starts at 997, and the increment
  // in the loop gives 998, 999 and 1000.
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

// Writes each element into the registry as soon as it has been read. When a later element is bad,
// the targets before it stay registered.
bool ApplyTargets(const nlohmann::json& list, int64_t clock, std::string& why) {
  using namespace Velmar;
  if (!list.is_array()) {
    why = "\"targets\" is not an array";
    return false;
  }
  TargetRegistry& registry = g_targetRegistry;
  // Taken once for the whole list, so the pointers handed out by the registry are used while its
  // mutex is held.
  MutexLock lock(registry.mutex);
  for (const nlohmann::json& e : list) {
    uint32_t mmsi = 0;
    SceneTarget s;
    if (!e.is_object() || !ReadMmsi(e, "targets", mmsi, why) || !ReadSceneTarget(e, s, why)) {
      // The readers put their own reason in why, so an empty one means the element was no object.
      // This works only if why arrives empty from the caller. The other list readers here depend
      // on the same rule.
      if (why.empty()) why = "\"targets\": an element is not an object";
      return false;
    }
    Target& t = *registry.GetOrCreate(mmsi);
    // The age is taken off the scene's clock in whole seconds: with a clock of 1000 and an age of
    // 90.8, the target's time is 910.
    t.time = clock - int64_t(s.age);
    t.lat = RoundHalfAwayI32(s.lat * 1e6);
    t.lon = RoundHalfAwayI32(s.lon * 1e6);
    NavMercator().Forward(t.lon / 1e6, t.lat / 1e6, t.x, t.y);
    t.sog = uint16_t(RoundHalfAwayI32(s.sog * (Velmar::kMetresPerNm * 1000.0) / 3600.0));
    t.cog = uint16_t(RoundHalfAwayI32(s.cog * 100));
    // 51100 is the unavailable heading of 511 in hundredths of a degree. The test is against 359,
    // not 360, so 359.5 also ends up as no heading.
    t.heading = s.heading > 359 ? 51100 : uint16_t(RoundHalfAwayI32(s.heading * 100));
    // Degrees a minute to hundredths of a degree a second: 90 becomes 1.5 and is stored as 150.
    // The range of 720 either way gives 1200 at most, well within 16 signed bits.
    t.rot = int16_t(RoundHalfAwayI32(s.rot / 60 * 100));
    t.length = uint16_t(RoundHalfAwayI32(s.length * 10));
    t.width = uint16_t(RoundHalfAwayI32(s.beam * 10));
    t.left = uint16_t(RoundHalfAwayI32(s.toPort * 10));
    t.trail = uint16_t(RoundHalfAwayI32(s.toStern * 10));
    t.draught = uint16_t(RoundHalfAwayI32(s.draught * 1000));
    t.shipType = uint8_t(s.shipType);
    t.dangerous = s.dangerous ? 1 : 0;
    // snprintf cuts a name that is too long for the array and still ends it with a zero byte.
    // Passing the name through "%s" keeps a percent sign in it from being read as a format.
    std::snprintf(t.name, sizeof t.name, "%s", s.name.c_str());
    std::snprintf(t.callSign, sizeof t.callSign, "%s", s.callSign.c_str());
    if (!ReadTrack(e, t.time, t, why)) return false;
    // The registry keeps a second, smaller record for the same MMSI. Time and position are copied
    // from the full record, not computed again, so the two agree to the last digit.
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
  // This is the mutex ApplyTargets also takes. ApplyShipKeys calls the two one after the other, so
  // the first has let go of it by then.
  MutexLock lock(g_targetRegistry.mutex);
  for (const nlohmann::json& e : list) {
    uint32_t mmsi = 0;
    double lat = 0, lon = 0;
    std::string name;
    if (!e.is_object() || !ReadMmsi(e, "aids", mmsi, why) || !e.contains("latitude") || !e.contains("longitude") ||
        !OptionalNumber(e, "aids", "latitude", -85, 85, lat, why) ||
        !OptionalNumber(e, "aids", "longitude", -180, 180, lon, why) || !OptionalText(e, "aids", "name", name, why)) {
      // OptionalNumber would accept a missing position, so the condition above tests for both keys
      // first. A missing one leaves why empty and gets this message, while a value out of range
      // keeps its own.
      if (why.empty()) why = "\"aids\": an element is not an object with \"latitude\" and \"longitude\"";
      return false;
    }
    AtoNRecord& a = *g_targetRegistry.GetOrCreateAtoN(mmsi);
    // An aid has no "age" key: its report counts as made at the scene's clock.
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
    // Red goes in the lowest byte and alpha in the highest: [255, 128, 0] with the default alpha
    // of 255 packs to 0xFF0080FF.
    const uint32_t packed = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
    // Assigning by key means that a ship listed twice keeps the colour and name of its last entry.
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
    // The colours stand unless the scene gives others: magenta for the CPA and green for the bow
    // crossing. The two flags at the end are overwritten below from the bools, which OptionalFlag
    // needs because the request keeps them as 0 or 1.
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
    // Nothing is merged here: an MMSI listed twice is set twice on the layer, in this order, and
    // gets two lines in the report.
    g_cpaRequests.push_back(r);
  }
  return true;
}

// Updates one group in place, starting from the values already in out, so a key left out keeps its
// present setting. A missing group is no error.
bool ReadSoundingGroup(const nlohmann::json& o, const char* key, Velmar::SoundingCheckSettings& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  // Doubles stand in for the float fields because OptionalNumber writes a double. They are
  // narrowed back once both have passed.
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
  // Works on copies of both groups and stores them only after both have been read. A mistake in
  // "ais" thus leaves the "own" settings untouched too.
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
  // The MMSI is stored without being looked up in the registry, so "picked" can name a ship that
  // is not among the targets.
  Velmar::g_targetRegistry.pickedMmsi = uint32_t(v.get<uint64_t>());
  return true;
}

bool ApplyPlan(const nlohmann::json& v, std::string& why) {
  if (!v.is_object()) {
    why = "\"plan\" is not a plan document object";
    return false;
  }
  // The plan store takes its document as text, so the parsed object is written out again. This
  // function checks only that it is an object, and what the document holds has no bearing on the
  // result.
  Velmar::OnPlanMessage(v.dump());
  return true;
}

// Applies the scene keys of the targets, aids and the layers that draw them.
bool ApplyShipKeys(const nlohmann::json& root, int64_t clock, std::string& why) {
  // A missing key counts as success. The keys are applied in the order of the chain below,
  // whatever their order in the scene file, and the first failure ends it.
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
    // The keys are checked before a route is selected, so a misspelt one is refused with both
    // stores still unchanged.
    if (key != "shared" && key != "local" && key != "nextWaypoint" && key != "waypointTimes") {
      why = "\"routes\": unknown key \"" + key + "\"";
      return false;
    }
  }
  // Select looks the name up among the routes a store has loaded, so OpenOverlayStores has to run
  // before this function. A missing key leaves that store's selection as it is.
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
  // The monitor's step for the own ship of the scene, as the navigation
  // monitor takes it; the keys below override what it found.
  Velmar::Target own;
  {
    // The fields are copied in a block of their own so that the own ship's mutex is released
    // before the route store is touched. The two locks are never held together here.
    Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
    own.lat = Velmar::g_ownShip.record.lat;
    own.lon = Velmar::g_ownShip.record.lon;
    own.x = Velmar::g_ownShip.record.x;
    own.y = Velmar::g_ownShip.record.y;
    own.sog = Velmar::g_ownShip.record.sog;
    own.cog = Velmar::g_ownShip.record.cog;
  }
  // Without a valid own-ship position the step is skipped, and the monitoring values hold what
  // they had until the keys below set them. The course is passed in degrees, the speed in its
  // stored unit.
  if (Velmar::IsValidPosition(own.lat, own.lon)) {
    shared.UpdateMonitoring(own.lon / 1e6, own.lat / 1e6, own.x, own.y, own.sog, own.cog / 100.0);
  }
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
    // The given list replaces the times the monitor's step worked out; the two are not mixed. An
    // entry that is not a number becomes infinity.
    shared.monitoring.waypointTimes.clear();
    for (const auto& t : *it) {
      // JSON has no infinity: a null stands for a time never reached.
      shared.monitoring.waypointTimes.push_back(t.is_number() ? t.get<double>()
                                                              : std::numeric_limits<double>::infinity());
    }
    // The time to the last waypoint is the time to the route's end.
    shared.monitoring.timeToEnd = shared.monitoring.waypointTimes.empty() ? std::numeric_limits<double>::infinity()
                                                                          : shared.monitoring.waypointTimes.back();
  }
  return true;
}

// Reads an optional flag at the top level of the scene. Unlike OptionalFlag it has no list name to
// put in the message. An absent key leaves out alone.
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
  // The home was judged at the tool's start: a refused one never gets here.
  const std::string app = InAppFolder("");
  // An empty folder means there is nothing to open. The function then returns without a word, and
  // the stores keep whatever they hold.
  if (app.empty()) return;
  // The names are joined without a separator, so the folder from InAppFolder has to end in one.
  const std::string data = app + "data/", userdb = app + "userdb/";
  LoadDefaultSymbolTables();
  SharedRouteStore().Load(data + kSharedRouteFile);
  // The local route file is loaded only when WhyUnreadable has no objection to it. Otherwise the
  // store is left alone and the scene carries on.
  if (WhyUnreadable(userdb + kLocalRouteFile).empty()) LocalRouteStore().Load(userdb + kLocalRouteFile);
  UserMarks().Load();
  Notices().Load(data + kNoticeFile);
  Corrections().Load(data + kCorrectionFile);
}

// Counts the reports FeedOwnShipReports has applied. While it is 0, PrintOwnShipReport prints
// nothing.
int32_t g_ownShipReports = 0;

// The tool's clock once the scene reports the own ship at given times: the
// system's steady clock, and a calendar moved to each report's time that
// then runs on from the last one.
class SceneClock : public Velmar::Clock {
 public:
  explicit SceneClock(const Velmar::Clock& system) : system_(system) {}
  // Left unshifted, so intervals measured on the steady clock stay real however far the calendar
  // is moved.
  int64_t SteadyNs() const override { return system_.SteadyNs(); }
  int64_t CalendarMs() const override { return system_.CalendarMs() + offsetMs_.load(); }
  // Stores the distance to the system's calendar, not the time itself, so the clock keeps running.
  // If the system reads 5000 and 2000 is set, the offset is -3000, and 40 ms later the clock reads
  // 2040. A second call replaces the offset and does not add to it.
  void SetCalendarMs(int64_t ms) { offsetMs_.store(ms - system_.CalendarMs()); }

 private:
  const Velmar::Clock& system_;
  std::atomic<int64_t> offsetMs_{0};
};

// The scene's clock, installed once: never destroyed, as threads and exit
// handlers may read the time until the process ends.
SceneClock& InstallSceneClock() {
  static SceneClock& clock = *new SceneClock(Velmar::GetClock());
  // The static above takes the clock in force at the first call only, before this line replaces
  // it. Later calls install the same object again, so the clock never ends up reading itself.
  Velmar::SetClock(&clock);
  return clock;
}

// A required number like Number, but the caller names the key it sits under. Callers read several
// fields before testing them, so why ends up with the last failure.
std::optional<double> Field(const nlohmann::json& o, const char* where, const char* key, double low, double high,
                            std::string& why) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number() || !(it->get<double>() >= low && it->get<double>() <= high)) {
    why = std::string("\"") + where + "\": \"" + key + "\" is missing or outside " + std::to_string(low) + " .. " +
          std::to_string(high);
    return std::nullopt;
  }
  return it->get<double>();
}

// [latitude, longitude] in degrees to Mercator metres; false when malformed.
bool LatLonPoint(const nlohmann::json& v, double& xM, double& yM) {
  // xM and yM are written only on success. Latitude comes first in the scene, while the projection
  // takes longitude first, hence the swap in the call below.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  const double lat = v[0].get<double>(), lon = v[1].get<double>();
  if (!(lat >= -85 && lat <= 85 && lon >= -180 && lon <= 180)) return false;
  Velmar::NavMercator().Forward(lon, lat, xM, yM);
  return true;
}

bool FeedOwnShipReports(const nlohmann::json& reports, std::string& why) {
  using namespace Velmar;
  if (!reports.is_array()) {
    why = "\"ownShipReports\" is not an array";
    return false;
  }
  // Installed before the loop, so even an empty list of reports replaces the clock. Unless "clock"
  // had set one before, the calendar still reads the system's time until a report moves it.
  SceneClock& clock = InstallSceneClock();
  for (const nlohmann::json& r : reports) {
    if (!r.is_object()) {
      why = "\"ownShipReports\": a report is not an object";
      return false;
    }
    const auto time = Field(r, "ownShipReports", "time", 0, 4e9, why),
               lat = Field(r, "ownShipReports", "latitude", -85, 85, why),
               lon = Field(r, "ownShipReports", "longitude", -180, 180, why),
               sog = Field(r, "ownShipReports", "sog", 0, 102.2, why),
               cog = Field(r, "ownShipReports", "cog", 0, 359.99, why),
               heading = Field(r, "ownShipReports", "heading", 0, 359, why);
    if (!time || !lat || !lon || !sog || !cog || !heading) return false;
    // The report built below carries no time of its own, so the calendar has to be moved first.
    // Applied at the old time, successive reports would seem to arrive almost together and the
    // turn between them could not be measured.
    clock.SetCalendarMs(int64_t(*time * 1000));
    AisPositionReport report;
    report.sogMmPerS = uint16_t(RoundHalfAwayI32(*sog * (Velmar::kMetresPerNm * 1000.0) / 3600.0));
    report.latMicroDeg = RoundHalfAwayI32(*lat * 1e6);
    report.lonMicroDeg = RoundHalfAwayI32(*lon * 1e6);
    report.cogCentiDeg = uint16_t(RoundHalfAwayI32(*cog * 100));
    report.headingCentiDeg = uint16_t(RoundHalfAwayI32(*heading * 100));
    g_ownShip.state.store(OwnShip::kFromAis);
    // Taken anew for each report and released at the end of the pass. Applying the report and
    // updating the motion happen under one lock, so no other holder sees the new position with the
    // old motion.
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.ApplyPositionReport(report);
    g_ownShip.UpdateMotion();
    ++g_ownShipReports;
  }
  return true;
}

// The encounter snapshot, tide stations and map-tip cards of the scene, and
// the layers that draw them.
struct EncounterScene {
  bool meetingOn = false;
  bool trial = false;
  Velmar::ShipMeeting::Snapshot snapshot;
  // Keyed by station name. The tide layer gets a pointer to this map rather than a copy, and
  // FeedProgramTides copies its entries into the program's own set.
  std::map<std::string, Velmar::TideSet::Station> stations;
  bool tidesShown = false;
  std::vector<std::pair<float, float>> clicks;
  std::shared_ptr<Velmar::MeetingLayer> meeting;
  std::shared_ptr<Velmar::TideLayer> tide;
  std::shared_ptr<PPU::MapTipsLayer> mapTips;
  // What the meeting layer called back with: MMSI, x and y. AnswerClicks empties it before each
  // click.
  std::vector<std::tuple<uint32_t, float, float>> called;
};
// The scene's "clock" in seconds, or 0 without one. It stays fixed while the calendar runs on, so
// the tide layer draws for exactly this second. ReadMeeting uses it as well, so it has to be set
// before the encounter keys are read.
int64_t g_clock = 0;

// One object shared by the readers, the layers' callbacks and the report. It is built at the first
// call, so there is no dependence on the order in which globals are set up.
EncounterScene& Encounter() {
  static EncounterScene scene;
  return scene;
}

// A map-tip card of the scene: its fields and the pins the layer gave it.
class SceneCard : public Velmar::MapTipCard {
 public:
  Velmar::MapTipFields& Fields() override { return fields; }
  void PinLeft(float xPx) override {
    // Pinning moves the card and keeps its width. The right edge must be shifted first because the
    // sum needs the old left edge: a frame from 100 to 300 pinned at 40 has its right edge moved
    // by -60 to 240.
    fields.frame.right += xPx - fields.frame.left;
    fields.frame.left = xPx;
    pinnedLeft.push_back(xPx);
  }
  void PinTop(float yPx) override {
    // The vertical counterpart of PinLeft: the height is kept, and the bottom edge has to move
    // before the top is overwritten.
    fields.frame.bottom += yPx - fields.frame.top;
    fields.frame.top = yPx;
    pinnedTop.push_back(yPx);
  }
  Velmar::MapTipFields fields;
  // Every pin is kept in the order given, and PrintEncounterReport prints both lists, so repeated
  // pinning of a card shows up in the report.
  std::vector<float> pinnedLeft, pinnedTop;
};

class SceneCards : public Velmar::MapTipContainer {
 public:
  bool HasHost() const override { return true; }
  int32_t CardCount() const override { return int32_t(cards.size()); }
  Velmar::MapTipCard* Card(int32_t index) override {
    // An index outside the list gives null. The container keeps ownership, and the pointer stays
    // good while further cards are added, since the vector holds owning pointers rather than the
    // cards themselves.
    return index >= 0 && index < CardCount() ? cards[size_t(index)].get() : nullptr;
  }
  // Nothing to arrange: the cards' frames come from the scene and change directly when a pin is
  // set.
  void Layout() override {}
  std::vector<std::unique_ptr<SceneCard>> cards;
};

SceneCards& Cards() {
  static SceneCards cards;
  return cards;
}

// A whole number of a meeting ship: the fallback when absent; false when it
// is no number or beyond 32 bits.
bool MeetingWhole(const nlohmann::json& o, const char* key, int32_t fallback, int32_t& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) {
    out = fallback;
    return true;
  }
  // FitsNumber guards the cast below, as in SetField. Fractions pass and are cut off: 1.9 becomes
  // 1.
  if (!it->is_number() || !FitsNumber<int32_t>(it->get<double>())) {
    why = std::string("\"meeting\": \"") + key + "\" is not a 32-bit number";
    return false;
  }
  out = static_cast<int32_t>(it->get<double>());
  return true;
}

bool ReadMeetingShip(const nlohmann::json& o, Velmar::ShipMeeting::ShipInfo& ship, std::string& why) {
  const auto mmsi = Field(o, "meeting", "mmsi", 1, 999999999, why),
             length = Field(o, "meeting", "length", 0, 1000, why), width = Field(o, "meeting", "width", 0, 200, why);
  if (!mmsi || !length || !width) return false;
  ship.mmsi = uint32_t(*mmsi);
  ship.lengthM = *length;
  ship.widthM = *width;
  // value() returns the default when the key is absent, but throws when the value has another
  // type. The exception is not handled here: it travels up to LoadScene, which turns it into a
  // refusal.
  ship.label = o.value("label", std::string());
  if (!MeetingWhole(o, "kind", 1, ship.kind, why) || !MeetingWhole(o, "event", 0, ship.waypointEvent, why))
    return false;
  ship.danger = o.value("danger", false);
  if (const auto it = o.find("meet"); it != o.end()) {
    // The result doubles as the flag: a ship without "meet" is a ship without a meeting, while a
    // malformed point is an error and not a missing meeting.
    ship.hasMeeting = LatLonPoint(*it, ship.meetX, ship.meetY);
    if (!ship.hasMeeting) {
      why = "\"meeting\": a ship's \"meet\" is not [latitude, longitude]";
      return false;
    }
  }
  if (const auto it = o.find("eventAt"); it != o.end() && !LatLonPoint(*it, ship.eventX, ship.eventY)) {
    why = "\"meeting\": a ship's \"eventAt\" is not [latitude, longitude]";
    return false;
  }
  return true;
}

bool ReadMeeting(const nlohmann::json& m, std::string& why) {
  EncounterScene& e = Encounter();
  if (!m.is_object()) {
    why = "\"meeting\" is not an object";
    return false;
  }
  // The mere presence of "meeting" switches the layer's display on. Without that key the flag
  // keeps its default of false.
  e.meetingOn = m.value("on", true);
  e.trial = m.value("trial", false);
  Velmar::ShipMeeting::Snapshot& snap = e.snapshot;
  // A snapshot counts as valid only when the scene gives a waypoint. Ships may be listed without
  // one, and they are still read and checked.
  snap.valid = m.contains("waypoint");
  snap.timeMs = g_clock * 1000;
  snap.junction = m.value("junction", false);
  // The range defaults to one nautical mile.
  snap.rangeM = m.value("range", Velmar::kMetresPerNm);
  snap.ownSpeed = m.value("ownSpeed", 0.0);
  if (const auto it = m.find("waypoint"); it != m.end()) {
    const auto lat = Field(*it, "meeting", "latitude", -85, 85, why),
               lon = Field(*it, "meeting", "longitude", -180, 180, why);
    if (!lat || !lon) return false;
    snap.waypointName = it->value("name", std::string());
    Velmar::NavMercator().Forward(*lon, *lat, snap.waypointX, snap.waypointY);
  }
  for (const nlohmann::json& o : m.value("ships", nlohmann::json::array())) {
    Velmar::ShipMeeting::ShipInfo ship;
    if (!o.is_object() || !ReadMeetingShip(o, ship, why)) {
      if (why.empty()) why = "\"meeting\": a ship is not an object";
      return false;
    }
    snap.ships.push_back(ship);
  }
  return true;
}

bool ReadTides(const nlohmann::json& t, std::string& why) {
  EncounterScene& e = Encounter();
  if (!t.is_object()) {
    why = "\"tides\" is not an object";
    return false;
  }
  // As with "meeting", naming the key is enough to show the stations, and "shown": false hides
  // them while their data is still read.
  e.tidesShown = t.value("shown", true);
  for (const nlohmann::json& o : t.value("stations", nlohmann::json::array())) {
    const auto lat = Field(o, "tides", "latitude", -85, 85, why), lon = Field(o, "tides", "longitude", -180, 180, why);
    if (!lat || !lon) return false;
    auto tide = std::make_shared<Velmar::Tide>();
    tide->name = o.value("name", std::string());
    tide->lat = Velmar::RoundHalfAwayI32(*lat * 1e6);
    tide->lon = Velmar::RoundHalfAwayI32(*lon * 1e6);
    for (const nlohmann::json& sample : o.value("samples", nlohmann::json::array())) {
      if (!sample.is_array() || sample.size() != 2 || !sample[0].is_number_integer() || !sample[1].is_number()) {
        why = "\"tides\": a sample is not [seconds, level]";
        return false;
      }
      // Samples are keyed by their second, so they need not be listed in order, and a second given
      // twice keeps the later level.
      tide->samples[sample[0].get<int64_t>()] = sample[1].get<float>();
    }
    // Stations with the same name share one entry, and the later one replaces the tide of the
    // earlier. That includes stations left without a name, which all fall under the empty one.
    Velmar::TideSet::Station& station = e.stations[tide->name];
    station.name = tide->name;
    station.cur.tide = tide;
  }
  return true;
}

bool ReadCards(const nlohmann::json& c, std::string& why) {
  if (!c.is_array()) {
    why = "\"cards\" is not an array";
    return false;
  }
  for (const nlohmann::json& o : c) {
    const auto frame = o.find("frame");
    if (!o.is_object() || frame == o.end() || !frame->is_array() || frame->size() != 4) {
      why = "\"cards\": a card has no \"frame\" of [left, top, right, bottom]";
      return false;
    }
    auto card = std::make_unique<SceneCard>();
    Velmar::MapTipFields& f = card->fields;
    f.shown = true;
    // Only the count of four has been checked. An element that is not a number throws in get, and
    // LoadScene reports it.
    f.frame = Velmar::RectF{(*frame)[0].get<float>(), (*frame)[1].get<float>(), (*frame)[2].get<float>(),
                            (*frame)[3].get<float>()};
    f.dragging = o.value("dragging", false) ? 1 : 0;
    f.justShown = o.value("justShown", false) ? 1 : 0;
    // An MMSI takes precedence: when a card has both, "point" is not looked at. An "mmsi" that is
    // not a whole number is passed over in favour of the point.
    if (const auto it = o.find("mmsi"); it != o.end() && it->is_number_integer()) {
      f.mmsi = it->get<int32_t>();
    } else if (const auto p = o.find("point"); p == o.end() || !LatLonPoint(*p, f.pointM.x, f.pointM.y)) {
      why = "\"cards\": a card has neither \"mmsi\" nor \"point\" of [latitude, longitude]";
      return false;
    }
    Cards().cards.push_back(std::move(card));
  }
  return true;
}

bool ReadClicks(const nlohmann::json& c, std::string& why) {
  if (!c.is_array()) {
    why = "\"clicks\" is not an array";
    return false;
  }
  for (const nlohmann::json& tap : c) {
    if (!tap.is_array() || tap.size() != 2 || !tap[0].is_number() || !tap[1].is_number()) {
      why = "\"clicks\": a click is not [x, y]";
      return false;
    }
    // Clicks are only stored here. They are answered by AnswerClicks once the meeting layer exists
    // and has something to hit.
    Encounter().clicks.emplace_back(tap[0].get<float>(), tap[1].get<float>());
  }
  return true;
}

// Reads the scene's encounter, tide and map-tip keys, each when present.
bool ReadEncounterScene(const nlohmann::json& root, std::string& why) {
  // The table's order is the order of work, whatever the order in the file. The own-ship reports
  // come first and build on the hull that "ownShip" has already set.
  const std::pair<const char*, bool (*)(const nlohmann::json&, std::string&)> readers[] = {
      {"ownShipReports", FeedOwnShipReports},
      {"meeting", ReadMeeting},
      {"tides", ReadTides},
      {"cards", ReadCards},
      {"clicks", ReadClicks}};
  for (const auto& [key, read] : readers) {
    if (const auto it = root.find(key); it != root.end() && !read(*it, why)) return false;
  }
  return true;
}

void MakeEncounterLayers() {
  using namespace Velmar;
  EncounterScene& e = Encounter();
  // The layers get functions and not values, so they see the state of Encounter() at the moment
  // they ask. The snapshot is returned as a copy, while the stations are handed out by address and
  // must not be changed during a paint.
  e.tide = std::make_shared<TideLayer>([] { return &Encounter().stations; }, [] { return g_clock; });
  e.tide->SetVisible(e.tidesShown);
  MeetingLayer::Inputs inputs{[] { return Encounter().meetingOn; }, [] { return Encounter().snapshot; },
                              [] { return Encounter().trial; }, nullptr, PrepareSymbolPainter};
  e.meeting = std::make_shared<MeetingLayer>(std::move(inputs), g_targetRegistry);
  // Records the call in place of what a program would do with it, so that AnswerClicks can print
  // it beside the click that caused it.
  e.meeting->onTargetClicked = [](uint32_t mmsi, float x, float y) { Encounter().called.emplace_back(mmsi, x, y); };
  e.mapTips = std::make_shared<PPU::MapTipsLayer>();
  // A plain pointer without ownership. It stays good because Cards() keeps its container in a
  // static.
  e.mapTips->tips = &Cards();
}

// The own ship after the scene's reports: where it is and the turn its
// motion filter found.
void PrintOwnShipReport() {
  using namespace Velmar;
  if (g_ownShipReports == 0) return;
  MutexLock lock(g_ownShip.mutex);
  nlohmann::json line;
  line["layer"] = "ownShip";
  line["reports"] = g_ownShipReports;
  line["latitude"] = g_ownShip.record.lat / 1e6;
  line["longitude"] = g_ownShip.record.lon / 1e6;
  line["heading"] = g_ownShip.record.heading / 100.0;
  // An own ship without a track object is reported with 0 points.
  line["track"] = g_ownShip.record.track ? g_ownShip.record.track->size() : 0;
  line["rateOfTurn"] = std::round(g_ownShip.filter.rateOfTurnDegPerMin() * 100) / 100;
  std::printf("%s\n", line.dump().c_str());
}

// Runs the meeting layer's hit test at each click and prints its answer.
void AnswerClicks() {
  EncounterScene& e = Encounter();
  for (const auto& [x, y] : e.clicks) {
    // Cleared for each click, so a call back is never put down to a later click that missed. If
    // one hit test calls back more than once, the last call is the one printed.
    e.called.clear();
    const bool hit = e.meeting && e.meeting->HitTest(x, y);
    nlohmann::json line;
    line["layer"] = "meetingClick";
    line["click"] = {x, y};
    line["hit"] = hit;
    if (!e.called.empty()) {
      const auto& [mmsi, cx, cy] = e.called.back();
      line["called"] = {mmsi, cx, cy};
    }
    // Read after the hit test, so it shows the highlight this click left behind. Without a meeting
    // layer it is 0 and "hit" is false.
    line["highlight"] = e.meeting ? e.meeting->highlightMmsi.load() : 0;
    std::printf("%s\n", line.dump().c_str());
  }
}

void PrintEncounterReport() {
  EncounterScene& e = Encounter();
  if (e.meeting) {
    for (const Velmar::LabelBox& b : e.meeting->LabelBoxes()) {
      nlohmann::json line;
      line["layer"] = "meeting";
      line["mmsi"] = b.mmsi;
      line["anchor"] = {b.anchorX, b.anchorY};
      line["box"] = {b.boxLeft, b.boxTop, b.boxRight, b.boxBottom};
      std::printf("%s\n", line.dump().c_str());
    }
  }
  if (e.tide) {
    for (size_t i = 0; i < e.tide->lastPaint.size(); ++i) {
      const Velmar::TideLayer::StationPaint& p = e.tide->lastPaint[i];
      nlohmann::json line;
      line["layer"] = "tide";
      line["name"] = p.name;
      // The place and the paint result are kept in separate lists, matched here by name. A station
      // that is not in drawnStations is printed without "at".
      for (const auto& d : e.tide->drawnStations) {
        if (d.name == p.name) line["at"] = {d.x, d.y};
      }
      line["gauge"] = p.gauge;
      line["label"] = p.label;
      // Without a label there is no box to report, so the key is left out rather than filled with
      // zeros.
      if (!p.label.empty()) line["box"] = {p.labelBox.left, p.labelBox.top, p.labelBox.right, p.labelBox.bottom};
      std::printf("%s\n", line.dump().c_str());
    }
  }
  if (e.mapTips) {
    for (const PPU::MapTipsLayer::Leader& l : e.mapTips->lastPaint) {
      // The layer names a card by its index in the container, so the list must not be reordered or
      // shortened between the paint and the report. The frame printed below is the one after
      // pinning.
      const SceneCard& card = *Cards().cards[size_t(l.card)];
      const Velmar::RectF& f = card.fields.frame;
      nlohmann::json line;
      line["layer"] = "mapTips";
      line["card"] = l.card;
      line["anchorIndex"] = l.anchorIndex;
      line["from"] = {l.fromPx.x, l.fromPx.y};
      line["anchor"] = {l.anchorPx.x, l.anchorPx.y};
      line["frame"] = {f.left, f.top, f.right, f.bottom};
      line["pins"] = {card.pinnedLeft, card.pinnedTop};
      std::printf("%s\n", line.dump().c_str());
    }
  }
  // Last on purpose: a hit test can change the highlight and trigger the call back, while the
  // lines above describe the picture as it was drawn.
  AnswerClicks();
}

// Point notices of the scene, after those of the home's list.
bool AddSceneNotices(const nlohmann::json& list, std::string& why) {
  using namespace Velmar;
  if (!list.is_array()) {
    why = "\"notices\" is not an array";
    return false;
  }
  // Gathered outside the store first, so a bad element leaves the store as it was and the lock is
  // held only for the appending.
  std::vector<std::unique_ptr<Notice>> added;
  for (const nlohmann::json& n : list) {
    if (!n.is_object()) {
      why = "a notice is not an object";
      return false;
    }
    const auto lat = Number(n, "latitude", -85, 85, why, "notices"),
               lon = Number(n, "longitude", -180, 180, why, "notices");
    if (!lat || !lon) return false;
    auto notice = std::make_unique<Notice>();
    notice->kind = 1;
    notice->json = n.value("text", std::string());
    const PointD m = GeoToWorld(*lon, *lat);
    // Notice points are whole hundredths of a world unit: a coordinate of 1234.567 is stored as
    // 123457. The box below starts and ends at this single point, so it has no width or height.
    notice->points.push_back(IntPoint{RoundHalfAwayI32(m.x * 100), RoundHalfAwayI32(m.y * 100)});
    notice->bounds = RectI{notice->points[0].x, notice->points[0].y, notice->points[0].x, notice->points[0].y};
    const PointD anchor = NoticeAnchor(notice->kind, notice->points);
    notice->anchorX = anchor.x;
    notice->anchorY = anchor.y;
    added.push_back(std::move(notice));
  }
  NoticeStore& store = Notices();
  MutexLock lock(store.mutex);
  for (auto& notice : added) store.notices.push_back(std::move(notice));
  return true;
}

// The scene read from path, applied key by key.
bool ApplyScene(const nlohmann::json& root, const std::string& path, std::string& why) {
  // Checked over the whole scene before anything is applied, so that a misspelt key is reported
  // instead of being quietly ignored.
  for (const auto& [key, value] : root.items()) {
    if (key != "clock" && key != "settings" && key != "ownShip" && key != "ruler" && key != "routes" &&
        key != "routeEditor" && key != "noticesHidden" && key != "ownShipReports" && key != "meeting" &&
        key != "tides" && key != "cards" && key != "clicks" && key != "notices" && key != "targets" && key != "aids" &&
        key != "picked" && key != "plan" && key != "focused" && key != "cpa" && key != "sounding" &&
        !IsEditSceneKey(key) && !IsPanelSceneKey(key)) {
      why = "--scene: unknown key \"" + key + "\"";
      return false;
    }
  }
  int64_t clock = 0;
  if (const auto it = root.find("clock"); it != root.end()) {
    // Up to the end of the year 9999, so that its milliseconds fit.
    constexpr int64_t kLastSecond = 253402300799;
    // A number above the signed 64-bit range would come out negative or otherwise wrong from
    // get<int64_t>, so unsigned values are compared as such first. The signed tests then deal with
    // negative numbers.
    if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(kLastSecond)) ||
        it->get<int64_t>() < 0 || it->get<int64_t>() > kLastSecond) {
      why = "--scene: \"clock\" is not whole seconds from 1970 to 9999";
      return false;
    }
    clock = it->get<int64_t>();
    // The layers measure ages (a target's fade) on the calendar: it runs
    // from the scene's time, not the day the picture is drawn.
    InstallSceneClock().SetCalendarMs(clock * 1000);
  }
  // Set before the encounter keys are read, because ReadMeeting stamps its snapshot with it. A
  // scene without "clock" leaves it at 0 while the calendar stays on the system's time.
  g_clock = clock;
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
  // The sentences are fed after the scene's own ship and targets are in place, so they act on top
  // of them. They are also fed before "ownShipReports" move the calendar away from "clock".
  if (!ApplyPanelScene(root, path, why)) {
    why = "--scene: " + why;
    return false;
  }
  if (const auto it = root.find("ruler"); it != root.end()) {
    if (!it->is_array()) {
      why = "--scene: \"ruler\" is not an array of [x, y] taps";
      return false;
    }
    for (const nlohmann::json& tap : *it) {
      // Taps have to be whole pixels, unlike "clicks", which take fractions.
      if (!tap.is_array() || tap.size() != 2 || !tap[0].is_number_integer() || !tap[1].is_number_integer()) {
        why = "--scene: a ruler tap is not [x, y] in whole pixels";
        return false;
      }
      g_rulerTaps.emplace_back(tap[0].get<int32_t>(), tap[1].get<int32_t>());
    }
  }
  if (!ReadEncounterScene(root, why)) {
    why = "--scene: " + why;
    return false;
  }
  // The stores are opened before the edit keys, notices and routes are applied: the scene's
  // notices go after those loaded here, and a route can be selected only from a loaded store.
  OpenOverlayStores();
  OpenToolStores();
  if (!ApplyEditScene(root, why)) {
    why = "--scene: " + why;
    return false;
  }
  bool editor = false, hidden = false;
  // Both flags are read before either takes effect. They are stored further down even when the
  // keys are absent, so a scene without them closes the editor and shows the notices.
  if (!SceneFlag(root, "routeEditor", editor, why) || !SceneFlag(root, "noticesHidden", hidden, why)) {
    why = "--scene: " + why;
    return false;
  }
  if (const auto it = root.find("notices"); it != root.end() && !AddSceneNotices(*it, why)) {
    why = "--scene: " + why;
    return false;
  }
  Velmar::RouteEditorOpen.store(editor);
  Velmar::Notices().hidden.store(hidden);
  // Applied last because the monitor's step needs the own ship where the reports left it as well
  // as the loaded routes.
  if (const auto it = root.find("routes"); it != root.end() && !SelectSceneRoutes(*it, why)) {
    why = "--scene: " + why;
    return false;
  }
  return true;
}

}  // namespace

bool LoadScene(const std::string& path, std::string& why) {
  // Read the way the program reads its files: a pipe in its place is
  // refused, never waited on, and the size is bounded.
  std::vector<uint8_t> bytes;
  std::string unread;
  if (Velmar::ReadFileBytes(path, kMaxSceneFileBytes, bytes, unread) != Velmar::FileReadResult::kRead) {
    why = "--scene: cannot read " + path + ": " + unread;
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  // With exceptions switched off, a syntax error comes back as a discarded value and is answered
  // below together with a root that is not an object.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    why = "--scene: " + path + " is not a JSON object";
    return false;
  }
  // A value of another type than its key takes (a text where a number goes,
  // say) makes the JSON library throw from deep in the readers: refuse the
  // scene with its message rather than end the tool.
  try {
    return ApplyScene(root, path, why);
  } catch (const nlohmann::json::exception& e) {
    why = std::string("--scene: a value has the wrong type: ") + e.what();
    return false;
  }
}

// Creates the layers in drawing order: what is added later lies over what came before. Call it
// after LoadScene, since the requests and the tide setting are taken over here, and only once, as
// each call adds a further set of layers.
void RegisterSceneLayers() {
  using namespace Velmar;
  Chart& chart = MainChart();
  // Drawn into the chart image in the rendered list's order: corrections
  // first, then marks, routes and notices.
  chart.renderLayers.Add(std::make_shared<CORLyr>());
  // Kept in a global as well as in the chart's list, because PrintShips later reads the hazards
  // and the picked target's state from it.
  g_shipLayer = std::make_shared<ShipLayer>();
  chart.renderLayers.Add(g_shipLayer);
  chart.renderLayers.Add(std::make_shared<AtoNLayer>());
  chart.renderLayers.Add(std::make_shared<UserMarkLayer>());
  chart.renderLayers.Add(std::make_shared<RouteLayer>());
  chart.renderLayers.Add(std::make_shared<NoticeLayer>());
  g_cpaLayer = std::make_shared<CPALyr>();
  // The requests are set before the layer joins the chart, so its first drawing already has them.
  for (const CpaRequest& r : g_cpaRequests) g_cpaLayer->SetRequest(r.mmsi, r);
  chart.renderLayers.Add(g_cpaLayer);
  // Painted over it in the painted list's order: the tide stations, own ship,
  // predicted ships, ruler, map tips and meetings.
  MakeEncounterLayers();
  chart.overlayLayers.Add(Encounter().tide);
  // The edit layers go in at two points, under the own ship and over the ruler. Moving either call
  // changes what covers what.
  RegisterEditLayersBeforeOwnShip();
  chart.overlayLayers.Add(std::make_shared<OwnShipLayer>());
  chart.overlayLayers.Add(std::make_shared<PreShipLayer>());
  chart.overlayLayers.Add(std::make_shared<RulerLayer>());
  RegisterEditLayersAfterRuler();
  chart.overlayLayers.Add(Encounter().mapTips);
  chart.overlayLayers.Add(Encounter().meeting);
}

void PrepareScene() {
  using namespace Velmar;
  // The berth data of the own ship's docking distances, loaded before the
  // first paint as the ship layer does in the program.
  double x = 0, y = 0;
  {
    // The position is copied in a short block so that the lock is not held while the berth data
    // loads.
    MutexLock lock(g_ownShip.mutex);
    x = g_ownShip.record.x;
    y = g_ownShip.record.y;
  }
  // Skipped when the dock mode is off or the own ship has no position, as there would be no place
  // to look up a chart cell for.
  if (OwnDockMode.load() != 0 && !IsUnsetValue(x)) PrepareBerthData(FindChartCellAt(x, y));
  // The taps are window pixels while the ruler's points carry degrees, so they are added here and
  // not while the scene is being read. A second call would add them all again.
  for (const auto& [sx, sy] : g_rulerTaps) g_ruler.AddPoint(sx, sy);
}

void FeedProgramTides() {
  // Straight into the set: a cloud item's position tags have no sign, so a
  // station west of Greenwich cannot come through the cloud cache.
  for (const auto& [name, station] : Encounter().stations) Velmar::TideSet::Instance().stations[name] = station;
}

void PrintRuler() {
  using namespace Velmar;
  MutexLock lock(g_ruler.mutex);
  // With no points nothing is printed. A single point does give a line, with no legs and with the
  // total as its one label.
  if (g_ruler.points.empty()) return;
  nlohmann::json line;
  line["layer"] = "ruler";
  line["points"] = nlohmann::json::array();
  line["legs"] = nlohmann::json::array();
  line["labels"] = nlohmann::json::array();
  for (size_t i = 0; i < g_ruler.points.size(); ++i) {
    const RulerPoint& p = g_ruler.points[i];
    line["points"].push_back({p.lonDeg, p.latDeg});
    // A leg joins a point to the one before it, so the first point has none. Three points give two
    // legs and five labels: distance and course for each leg, then the total added after the loop.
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
  // Without a symbol painter no labels can be laid out, so the store gets no lines.
  if (!PrepareSymbolPainter(painter)) return;
  const ChartViewParams view = MainChart().Snapshot();
  OverlayRecorder recorder;
  {
    // Covers the drawing as a whole, since it reads the selected route and the monitoring values.
    // The recorder belongs to this function, so its calls can be printed after the lock is gone.
    MutexLock lock(store.mutex);
    if (store.selected == nullptr) return;
    RoutePass pass = CurrentRoutePass(view, painter);
    // The normal drawing code runs, but its calls end up in the recorder and not on a canvas. The
    // report thus shows the texts the drawing code itself makes, with no second set of rules to
    // keep in step.
    pass.sink = &recorder;
    pass.aborted = nullptr;
    DrawRoutePoints(store.selected->points, store.monitoring.nextWaypoint, store.monitoring.waypointTimes, pass);
  }
  // Lines and symbols are recorded too, so only the text calls are picked out. Their order is the
  // drawing order.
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

// Prints one line per distance found. The distance is rounded to centimetres for the report, while
// the label is made from the unrounded result and the speed.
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
    // Hazard points are stored as whole hundredths and divided back to world units first. Seven
    // decimals of a degree are about a centimetre on the ground, which is as fine as the stored
    // points are.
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
      // The result of the call is not looked at: a value that is still unset afterwards is printed
      // as null by the helper below. Set values are rounded to a tenth, so 12.34 appears as 12.3.
      g_cpaLayer->GetCpa(r.mmsi, &e.cpa, &e.tcpa, &e.bcr, &e.bct);
      nlohmann::json line;
      line["layer"] = "cpa";
      line["mmsi"] = r.mmsi;
      // A value the layer has not got (no bow crossing ahead) is null.
      const auto value = [](double v) {
        return IsUnsetValue(v) ? nlohmann::json() : nlohmann::json(std::round(v * 10) / 10);
      };
      line["cpa"] = value(e.cpa);
      line["tcpa"] = value(e.tcpa);
      line["bcr"] = value(e.bcr);
      line["bct"] = value(e.bct);
      std::printf("%s\n", line.dump().c_str());
    }
  }
  if (!g_shipLayer) return;
  uint32_t picked = 0;
  {
    // Only the number is copied under the lock, and the printing happens after it is released.
    MutexLock lock(g_targetRegistry.mutex);
    picked = g_targetRegistry.pickedMmsi;
  }
  // The docking state of the target is printed only while the layer holds a valid picked ship.
  // Otherwise the distances could not be put down to the MMSI just read.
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
  PrintEditReport();
  // The own ship's distances have the same form as those of PrintDocking, with 0 in place of an
  // MMSI to tell them apart.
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
  PrintOwnShipReport();
  // Kept at the end because it finishes by running the clicks, which can change the meeting
  // layer's state.
  PrintEncounterReport();
}

// Adds to the same list as the scene's "clicks", so these are answered after them and in the order
// added.
void AddClick(float x, float y) { Encounter().clicks.emplace_back(x, y); }

// The list is not emptied by answering. Each call goes through all the clicks so far, so calling
// this after PrintReport prints the earlier ones a second time.
void PrintClickAnswers() { AnswerClicks(); }

}  // namespace scene
