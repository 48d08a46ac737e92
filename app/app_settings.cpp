/*
 * Carries the pilot's settings from a key-value store into one record in memory, and from there to
 * the chart, the ship displays, the alarms and the position sources behind SettingsTargets. Load
 * reads, lets the caller adjust, loads the symbol palettes and then applies, in that order. Some
 * values go straight into process-wide variables during the read, so reading alone already has
 * effects outside the record. A stored position source is checked before it is used, and a refusal
 * goes to the log.
 */
#include "app/app_settings.h"

#include <cmath>
#include <map>
#include <utility>

#include "app/settings_targets.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/value_ranges.h"
#include "core/module_resource.h"
#include "core/mutex.h"
#include "layers/ship_display_settings.h"
#include "layers/symbol_table.h"
#include "nav/ship_meeting.h"

namespace Velmar {
namespace {

// Limits in millimetres per pixel. UpdatePixelSize drops a computed size outside them and keeps
// the default.
constexpr float kMinPixelSizeMm = 0.01f;
constexpr float kMaxPixelSizeMm = 0.8f;
constexpr float kDefaultPixelSizeMm = 0.2f;
// Below 65535, so a draught that passes this limit fits the 16-bit value ApplyHull hands over.
constexpr int32_t kMaxDraughtMm = 25500;
constexpr int32_t kStandardDisplay = 2;
constexpr const char* kRouteFailedToast = "设置航线失败";

// The keys whose stored text, when it is no whole number, is refused by the
// source that uses them, which names the text then.
bool RefusedByItsSource(std::string_view key) { return key == "WifiPort" || key == "ComPort"; }

// How a stored port is named: its number, or its text in quotes when that
// is no whole number.
std::string PortForLog(const AppSettings& s, std::string_view key, int32_t port) {
  // An entry exists only while the last completed read of the key found text that is no whole
  // number; the number in the record would not show what was stored.
  const auto it = s.notWholeNumbers.find(key);
  return it == s.notWholeNumbers.end() ? std::to_string(port) : QuotedNameForLog(it->second);
}

// Created on first use, so a loader can be installed during static initialisation too.
Mutex& PaletteLoaderMutex() {
  static Mutex mutex;
  return mutex;
}

// Returns a bare reference to shared state: hold PaletteLoaderMutex for as long as it is used.
std::function<void(const std::string&, const std::string&, const std::string&)>& PaletteLoader() {
  static std::function<void(const std::string&, const std::string&, const std::string&)> loader;
  return loader;
}

// Connects the Wi-Fi/TCP source the settings name, when they name one the
// position server form takes: the host as the rule reads it (an IPv6
// address without its brackets).
void AddWifiClient(const AppSettings& s, SettingsTargets& t) {
  // An empty refusal means the pair is accepted and `source` is filled. The reason is dropped
  // here, since RefuseUnusableWifiSource logs it when the settings are read.
  ServerAddress source;
  std::string why;
  if (TcpSourceRefusal(s.wifiHost, s.wifiPort, source, why).empty()) {
    t.AddClient(SettingsClient::kWifiNmea, source.host, source.port);
  }
}

// A string resource of the program (UTF-8 text), empty when missing.
std::string StringResource(const char16_t* name) {
  ResourceView view;
  if (!LoadModuleResource(u"", name, u"STRING", view)) return {};
  // Copied by its size, so the resource needs no terminating zero and the result does not point
  // into the module.
  return std::string(reinterpret_cast<const char*>(view.data), static_cast<size_t>(view.size));
}

}  // namespace

// Reads a key into a field only when the key exists. A whole-number key
// whose text is no whole number is refused and said, naming the text; the
// field keeps the value it had (its default) unless its source refuses it.
class AppSettings::KeyReader {
 public:
  // With `only`, the keys it does not name are not read; those it names
  // that cannot be read now go to `unread`.
  KeyReader(const KvTable& store, std::map<std::string, std::string, std::less<>>& notWhole,
            const std::set<std::string, std::less<>>* only = nullptr, std::set<std::string>* unread = nullptr)
      : store_(store), notWhole_(notWhole), only_(only), unread_(unread) {}

  // Without a filter every key is wanted. Code that resets a value before reading it must ask this
  // first, or a partial read of other keys would overwrite that value.
  bool Wants(std::string_view key) const { return only_ == nullptr || only_->count(key) != 0; }
  // Whether the last key read has a row.
  bool Found() const { return read_ == KvRead::kFound; }

  void Read(std::string_view key, double& field) const {
    if (Wants(key)) Take(key, store_.GetDouble(key, &read_), field);
  }
  void Read(std::string_view key, float& field) const {
    if (Wants(key)) Take(key, store_.GetFloat(key, &read_), field);
  }
  // Unlike the other overloads, this one remembers text it could not use. "60x" under "TCPA" is
  // kept in notWhole_ and logged, and the field stays at 600; the two port keys are kept without a
  // log line.
  void Read(std::string_view key, int32_t& field) const {
    if (!Wants(key)) return;
    const int32_t value = store_.GetInt(key, &read_);
    // A read that did not complete says nothing about the stored text, so an earlier refusal of
    // this key stays on record.
    if (!Noted(key, read_)) return;
    if (read_ == KvRead::kNotANumber) {
      const std::string text = store_.Get(key);
      notWhole_[std::string(key)] = text;
      if (!RefusedByItsSource(key)) {
        LogLine("value " + QuotedNameForLog(text) + " stored in the settings (" + std::string(key) +
                ") refused: it is not a whole number; " + std::to_string(field) + " is used until a form saves one");
      }
      return;
    }
    // A good number, or a row that is gone, ends an earlier refusal; otherwise the port checks in
    // AppSettings::Read would keep forcing the port to 0.
    notWhole_.erase(std::string(key));
    Take(key, value, field);
  }
  void Read(std::string_view key, bool& field) const {
    if (Wants(key)) Take(key, store_.GetBool(key, &read_), field);
  }
  void Read(std::string_view key, std::string& field) const {
    if (Wants(key)) Take(key, store_.Get(key, &read_), field);
  }
  // Each full key is built and filtered by itself: "Own." with "VECPER" reads "Own.VECPER", so a
  // filter must name it with its prefix.
  void Read(const std::string& prefix, ShipOptions& options) const {
    Read(prefix + "HeadLine", options.headLine);
    Read(prefix + "VecLine", options.vecLine);
    Read(prefix + "VECPER", options.vecPer);
    Read(prefix + "PastTrack", options.pastTrack);
    Read(prefix + "TrackRecordTime", options.trackRecordTime);
  }

  // Notes a key whose read did not complete; true when it did.
  bool Noted(std::string_view key, KvRead read) const {
    // A missing row and an unusable number are complete answers, as reading again would give the
    // same. Other results are collected so that the caller can retry those keys.
    const bool done = read == KvRead::kFound || read == KvRead::kMissing || read == KvRead::kNotANumber;
    if (!done && unread_ != nullptr) unread_->emplace(key);
    return done;
  }

 private:
  template <class T, class V>
  void Take(std::string_view key, V value, T& field) const {
    // Only a found row replaces the field; a missing row or a failed read leaves the value it had.
    if (Noted(key, read_) && read_ == KvRead::kFound) field = std::move(value);
  }

  const KvTable& store_;
  std::map<std::string, std::string, std::less<>>& notWhole_;
  const std::set<std::string, std::less<>>* only_;
  std::set<std::string>* unread_;
  // Result of the latest read only, so Found() must be asked before the next key is read. It is
  // mutable because the reader is passed as const.
  mutable KvRead read_ = KvRead::kMissing;
};

AppSettings& AppSettings::Instance() {
  static AppSettings settings;
  return settings;
}

void AppSettings::ReadFrom(const KvTable& store) { Read(KeyReader(store, notWholeNumbers)); }

void AppSettings::ReadKeys(const KvTable& store, const std::set<std::string, std::less<>>& only,
                           std::set<std::string>& unread) {
  Read(KeyReader(store, notWholeNumbers, &only, &unread));
}

void AppSettings::Read(const KeyReader& r) {
  r.Read("ChartScale", chartScale);
  r.Read("ChartCenterX", chartCenterX);
  r.Read("ChartCenterY", chartCenterY);
  r.Read("SymbolScale", symbolScale);
  r.Read("FontScale", fontScale);
  r.Read("ScreenSize", screenSize);
  r.Read("CheckDeviation", checkDeviation);
  r.Read("CheckCollision", checkCollision);
  r.Read("MaxXTD", maxXtdM);
  r.Read("DCPA", dcpaM);
  r.Read("TCPA", tcpaS);
  r.Read("PosDev", posDev);
  r.Read("WifiHost", wifiHost);
  r.Read("WifiPort", wifiPort);
  // A port that is no whole number is none the form takes: nothing connects.
  if (r.Wants("WifiPort") && notWholeNumbers.count("WifiPort") != 0) wifiPort = 0;
  // Either key can change whether the source is usable, so the pair is judged after both reads. In
  // a partial read, the half that was not wanted keeps its value from the record.
  if (r.Wants("WifiHost") || r.Wants("WifiPort")) RefuseUnusableWifiSource();
  r.Read("ComPort", comPort);
  if (r.Wants("ComPort") && notWholeNumbers.count("ComPort") != 0) comPort = 0;
  r.Read("ComBaudRate", comBaudRate);
  r.Read("AisEnabled", aisEnabled);
  r.Read("Length", length);
  r.Read("Width", width);
  r.Read("Left", left);
  r.Read("Trail", trail);
  r.Read("Draught", draughtMm);
  r.Read("Manual", manual);
  r.Read(std::string("Own."), own);
  r.Read("BeamLine", beamLine);
  r.Read("VECMRK", vecMrk);
  r.Read("ShowFRM", showFrm);
  r.Read("FRMRadius", frmRadius);
  r.Read("ShowPreShip", showPreShip);
  r.Read("PreShipTime", preShipTime);
  r.Read("PreShipCount", preShipCount);
  r.Read("OwnDockMode", ownDockMode);
  r.Read("OwnSoundingAlert", ownSoundingAlert);
  r.Read("OwnSoundingDepth", ownSoundingDepth);
  r.Read("OwnSoundingRange", ownSoundingRange);
  // The test keeps a partial read of other keys from storing the local default. When the key is
  // wanted but has no row, the flag goes to 0.
  if (r.Wants("CurveVector")) {
    bool curve = false;
    r.Read("CurveVector", curve);
    // The layers read the flag; it has no other home.
    g_curveVector.store(curve ? 1 : 0);
  }
  r.Read(std::string("Other."), other);
  r.Read("DeleteTime", deleteTime);
  r.Read("LabelType", labelType);
  r.Read("AisDockMode", aisDockMode);
  r.Read("AisSoundingAlert", aisSoundingAlert);
  r.Read("AisSoundingDepth", aisSoundingDepth);
  r.Read("AisSoundingRange", aisSoundingRange);
  r.Read("TwoShades", twoShades);
  r.Read("ShallowContour", shallowContourM);
  r.Read("SafetyContour", safetyContourM);
  r.Read("DeepContour", deepContourM);
  r.Read("Simplified", simplified);
  r.Read("Symbolized", symbolized);
  r.Read("ImportantText", importantText);
  r.Read("OtherText", otherText);
  r.Read("LightDescs", lightDescs);
  r.Read("ShowNotice", showNotice);
  r.Read("ShowBorder", showBorder);
  r.Read("RouteName", routeName);
  r.Read("RouteReverse", routeReverse);
  r.Read("RouteLocation", routeLocation);
  r.Read("DownMode", downMode);
  if (r.Wants("SearchHistory")) {
    std::string history;
    r.Read("SearchHistory", history);
    // A missing row keeps the history already in memory instead of parsing an empty text.
    if (r.Found()) searchHistory.FromJson(history);
  }
  if (r.Wants("ShowTrackline")) {
    // Set back first, so a wanted key without a row gives 2 again, where a plain read would keep
    // the last value.
    showTrackline = 2;
    r.Read("ShowTrackline", showTrackline);
  }
  if (r.Wants("ROTSetting")) {
    int32_t rot = 0;
    r.Read("ROTSetting", rot);
    // Keeps the low eight bits: a stored 258 becomes 2.
    rotSetting = static_cast<uint8_t>(rot);
  }
  if (r.Wants("MeetingPoint")) {
    bool meeting = false;
    r.Read("MeetingPoint", meeting);
    MeetingPoint.store(meeting);
  }
  if (r.Wants("MeetingRad")) {
    // The value used when the key has no row. Both the shared setting and the prediction receive
    // the same number below, so they cannot differ after a read.
    double meetingRad = 0.5;
    r.Read("MeetingRad", meetingRad);
    MeetingRad.store(meetingRad);
    // The prediction measures with the same safe distance.
    ShipMeeting::TheEncounters().meetingRangeNm = meetingRad;
  }
  if (r.Wants("MapType")) {
    r.Read("MapType", mapType);
    // Copied after the read, so without a row the shared copy still matches the record.
    CurrentMapType.store(mapType);
  }
  r.Read("TugVecLineHide", tugVecLineHide);
}

void AppSettings::Load(SettingsTargets& targets) { Load(targets, {}); }

void AppSettings::Load(SettingsTargets& targets, const std::function<void(AppSettings&)>& adjust) {
  KvTable& store = SettingsStore();
  // Returns before `adjust` too, so a closed store leaves the record and the targets untouched.
  if (!store.IsOpen()) return;
  ReadFrom(store);
  if (adjust) adjust(*this);
  LoadCompositeStyles(store);
  Apply(targets);
  // The flag was set by ReadFrom above, or changed by `adjust`, so this must come after both.
  if (MeetingPoint.load()) targets.StartMeeting();
  // The callback keeps a reference, so the targets must outlive the workspace's use of it. It
  // serves later changes, and the direct call below covers the state as it is now.
  targets.FollowWorkspaceState([&targets] { targets.UpdateBizClient(); });
  targets.UpdateBizClient();
}

// Divides the diagonal in millimetres by the diagonal in pixels. 24 inches at 1920 by 1080 is
// 609.6 / 2202.9, about 0.277 mm. 100 inches on the same pixels gives about 1.15, above the limit,
// so 0.2 stays.
void AppSettings::UpdatePixelSize(int32_t screenWidthPx, int32_t screenHeightPx) {
  pixelSizeMm = kDefaultPixelSizeMm;
  if (screenSize <= 0) return;
  const float w = static_cast<float>(screenWidthPx);
  const float h = static_cast<float>(screenHeightPx);
  const float size = screenSize * 25.4f / std::sqrt(w * w + h * h);
  // With a screen of 0 by 0 pixels the division gives infinity, which fails the upper limit and
  // leaves the default.
  if (size >= kMinPixelSizeMm && size <= kMaxPixelSizeMm) pixelSizeMm = size;
}

// The values go out before a source is opened, so data arriving at once meets limits and options
// already in place. A posDev other than 1 or 2 opens no position source.
void AppSettings::Apply(SettingsTargets& t) {
  ApplyValues(t);
  const std::string aisHost = t.TargetServerHost();
  const uint16_t aisPort = t.TargetServerPort();
  if (aisEnabled && aisPort != 0 && !aisHost.empty()) t.AddClient(SettingsClient::kTargetServer, aisHost, aisPort);
  if (posDev == 1) {
    AddWifiClient(*this, t);
  } else if (posDev == 2) {
    OpenSerial(t);
  }
  t.StartHistoryRecorder();
}

void AppSettings::ApplyValues(SettingsTargets& t) {
  ApplyPixelSize(t);
  // Before the first paint the centre is only a starting value and goes over in degrees. Later an
  // existing chart is moved, which takes projected coordinates, hence the call to Forward.
  if (t.FirstPaintPending()) {
    t.SetStartCenter(chartCenterX, chartCenterY);
    t.SetStartScale(chartScale);
  } else {
    double xM = 0;
    double yM = 0;
    t.ChartProjection().Forward(chartCenterX, chartCenterY, xM, yM);  // clamps to the projection's limits
    t.CenterMainChart(xM, yM);
    t.SetMainChartScale(chartScale);
  }
  ApplyDisplayScales(t);
  ApplyAlarmLimits(t);
  ApplyHull(t);
  t.SetRotSource(rotSetting);
  ApplyOwnShipDisplay(t);
  ApplyOwnDocking(t);
  t.SetTugVecLineHide(tugVecLineHide);
  ApplyOtherShipDisplay(t);
  ApplyAisDocking(t);
  // Not a stored setting: each application puts the category back to this constant.
  t.SetDisplayCategory(kStandardDisplay);
  ApplyDepths(t);
  t.SetSymbolStyle(simplified, symbolized);
  t.SetImportantText(importantText);
  t.SetOtherText(otherText);
  t.SetShowLightDescriptions(lightDescs);
  // The record holds whether notices show, the target whether they are hidden, so the value is
  // inverted.
  t.SetNoticesHidden(!showNotice);
  t.SetCellBorders(showBorder);
  ApplyActiveRoute(t);
  t.ClearCursorPoint();
  t.SetDownloadMode(static_cast<uint8_t>(downMode));
}

// Asks for the screen's pixels each time, so calling it again is enough after a change of screen
// or of screenSize.
void AppSettings::ApplyPixelSize(SettingsTargets& t) {
  int32_t widthPx = 0;
  int32_t heightPx = 0;
  t.ScreenPixels(widthPx, heightPx);
  UpdatePixelSize(widthPx, heightPx);
  t.SetPixelSize(pixelSizeMm);
}

void AppSettings::ApplyDisplayScales(SettingsTargets& t) const {
  t.SetSymbolScale(symbolScale);
  t.SetFontScale(fontScale);
}

void AppSettings::ApplyAlarmLimits(SettingsTargets& t) const {
  t.SetAlarmLimits(checkDeviation, checkCollision, maxXtdM, dcpaM, tcpaS);
}

void AppSettings::ApplyHull(SettingsTargets& t) const {
  // The switch first: the own ship takes configured dimensions only while it
  // is on. The draught is taken whatever the switch, as the own-ship page
  // sets it.
  t.SetManualDimensions(manual);
  if (manual) t.SetOwnShipDimensions(length, width, left, trail);
  // 8500 goes through as 8500, while -1 or 30000 becomes 0. The range is tested before the cast,
  // which would otherwise wrap such values into plausible draughts.
  t.SetOwnDraught(draughtMm >= 0 && draughtMm <= kMaxDraughtMm ? static_cast<uint16_t>(draughtMm) : 0);
}

void AppSettings::ApplyOwnShipDisplay(SettingsTargets& t) const {
  t.SetOwnShipOptions(own);
  t.InvalidateMainChart();
  t.SetBeamLine(beamLine);
  t.InvalidateMainChart();
  t.SetVectorMarks(static_cast<uint8_t>(vecMrk));
  t.InvalidateMainChart();
  t.SetRangeRings(showFrm, frmRadius);
  t.InvalidateMainChart();
  t.SetPredictedShips(showPreShip, preShipTime, preShipCount);
  t.InvalidateMainChart();
}

void AppSettings::ApplyOwnDocking(SettingsTargets& t) const {
  t.SetOwnDockMode(ownDockMode);
  t.SetOwnDepthAlarm(ownSoundingDepth, ownSoundingRange, ownSoundingAlert);
}

void AppSettings::ApplyOtherShipDisplay(SettingsTargets& t) const {
  t.SetOtherShipOptions(other);
  t.InvalidateMainChart();
  t.SetTargetDropTime(deleteTime);
  t.SetLabelType(static_cast<uint8_t>(labelType));
  t.InvalidateMainChart();
}

void AppSettings::ApplyAisDocking(SettingsTargets& t) const {
  t.SetAisDockMode(aisDockMode);
  t.SetAisDepthAlarm(aisSoundingDepth, aisSoundingRange, aisSoundingAlert);
}

void AppSettings::ApplyDepths(SettingsTargets& t) const {
  // The safety contour is passed twice, since the record has no separate value for the second
  // argument. With the defaults the call is (false, 8, 5, 8, 20).
  t.SetDepthSettings(twoShades, safetyContourM, shallowContourM, safetyContourM, deepContourM);
}

// For a switch changed while the program runs: unlike Apply, it also removes the client when the
// setting is off.
void AppSettings::ApplyAisEnabled(SettingsTargets& t) const {
  if (!aisEnabled) {
    t.RemoveClient(SettingsClient::kTargetServer);
    return;
  }
  const std::string host = t.TargetServerHost();
  const uint16_t port = t.TargetServerPort();
  if (port != 0 && !host.empty()) t.AddClient(SettingsClient::kTargetServer, host, port);
  // Done even when no host or port is known, so a suspension does not outlast switching the
  // setting on.
  t.SetClientSuspended(SettingsClient::kTargetServer, false);
}

bool AppSettings::WifiSourceSet() const {
  ServerAddress source;
  std::string why;
  return TcpSourceRefusal(wifiHost, wifiPort, source, why).empty();
}

void AppSettings::RefuseUnusableWifiSource() {
  if (wifiHost.empty()) return;  // none set: nothing to refuse
  ServerAddress source;
  std::string why;
  // Empty means accepted. Otherwise the text tells which half failed: the port range's own refusal
  // keeps the host in the record, and any other one clears it below.
  const std::string_view refusal = TcpSourceRefusal(wifiHost, wifiPort, source, why);
  if (refusal.empty()) return;
  // Logged before the host may be cleared, because the line quotes it.
  LogLine("position source " + QuotedForLog(wifiHost) + " (port " + PortForLog(*this, "WifiPort", wifiPort) +
          ") stored in the settings (WifiHost, WifiPort) refused: " + why +
          "; no Wi-Fi/TCP position source is connected until the position server form saves one");
  // Nothing shows or connects to a host that may carry a password; the
  // store keeps it until the form saves another.
  if (refusal != Ranges::kTcpPort.refusal) wifiHost.clear();
}

void AppSettings::OpenSerial(SettingsTargets& t) const {
  // A device path wins over the stored number, which is then neither checked nor mentioned in the
  // log.
  if (!comDevice.empty()) {
    t.OpenSerialDevice(comDevice, comBaudRate);
    return;
  }
  // 1 and 1024 pass; 0, which stands for unreadable text, and 1025 do not.
  if (!Ranges::kComPort.Holds(comPort)) {
    // Said here, where the port would be used: a run on another source
    // has nothing to say of it.
    LogLine("serial port " + PortForLog(*this, "ComPort", comPort) +
            " stored in the settings (ComPort) refused: the port number is not a whole number within 1 to 1024; "
            "no serial position source is opened until the serial-port form saves one");
    // A port opened earlier must not go on feeding positions after the setting has become
    // unusable.
    t.StopSerialPort();
    return;
  }
  t.OpenSerialPort(comPort, comBaudRate);
}

// For a change of source while running: each branch also silences the source it does not use, so
// two sources do not deliver positions together.
void AppSettings::ApplyPositionDevice(SettingsTargets& t) const {
  if (posDev == 1) {
    AddWifiClient(*this, t);
    // Needed after a spell with no source, because the last branch suspends this client instead of
    // removing it.
    t.SetClientSuspended(SettingsClient::kWifiNmea, false);
    t.StopSerialPort();
  } else if (posDev == 2) {
    t.RemoveClient(SettingsClient::kWifiNmea);
    OpenSerial(t);
  } else {
    t.SetClientSuspended(SettingsClient::kWifiNmea, true);
    t.StopSerialPort();
  }
}

void AppSettings::ApplyActiveRoute(SettingsTargets& t) const {
  const bool found = t.SelectRoute(routeName, routeLocation);
  // Stored even when the route is not found, so the monitor texts look in the same store as the
  // setting.
  MonitoredRouteIsLocal.store(routeLocation);
  if (!found) return;
  // ReverseRoute flips the present direction, so it runs only when that differs from the setting.
  // If both are already reversed, a call would turn the route back.
  if (t.IsSelectedReversed(routeLocation) != routeReverse) t.ReverseRoute(routeLocation);
  // Only a failed preparation is shown to the user; a route that was not found ends above without
  // a message.
  if (!t.PrepareMeetingRoute()) t.Toast(kRouteFailedToast);
}

void LoadCompositeStyles(const KvTable& store) {
  const struct {
    const char* key;
    const char16_t* resource;
  } palettes[] = {{"CompositeStylesP", u"130"}, {"CompositeStylesL", u"131"}, {"CompositeStylesA", u"132"}};
  std::string texts[3];
  for (size_t i = 0; i < 3; ++i) {
    KvRead read = KvRead::kMissing;
    texts[i] = store.Get(palettes[i].key, &read);
    // Each palette falls back by itself, also when its read fails. A row that exists but is empty
    // counts as found and is passed on as it is.
    if (read != KvRead::kFound) texts[i] = StringResource(palettes[i].resource);
  }
  LoadSymbolPalettes(texts[0], texts[1], texts[2]);
}

void LoadSymbolPalettes(const std::string& point, const std::string& line, const std::string& area) {
  std::function<void(const std::string&, const std::string&, const std::string&)> loader;
  {
    MutexLock lock(PaletteLoaderMutex());
    // Copied under the lock and called after its release, so a loader may install another one
    // without blocking on itself, and a replacement meanwhile does not destroy the one running.
    loader = PaletteLoader();
  }
  if (loader) {
    loader(point, line, area);
    return;
  }
  g_pointStyles.Load(point);
  g_lineStyles.Load(line);
  g_areaStyles.Load(area);
}

// Passing an empty function restores the loading into the style tables, as LoadSymbolPalettes
// tests the loader before calling it.
void SetSymbolPaletteLoader(
    std::function<void(const std::string& point, const std::string& line, const std::string& area)> loader) {
  MutexLock lock(PaletteLoaderMutex());
  PaletteLoader() = std::move(loader);
}

}  // namespace Velmar
