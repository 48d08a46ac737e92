/*
 * Turns each setting that is applied into a short text line, so a test can check values and order
 * by comparing strings. Numbers are formatted with fixed decimals, and differences below the last
 * digit do not show. Route and target server queries answer from public fields that a test fills
 * beforehand, and ReverseRoute changes one of them. There is no lock, so the calls and the reading
 * of the log belong on one thread.
 */
#pragma once

// A stand-in for everything the settings apply step reaches: each call is
// recorded as one line of text, in order; the answers are scripted.

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/settings_targets.h"

namespace Velmar::test {

class RecordingTargets : public SettingsTargets {
 public:
  // --- the script
  int32_t screenWidthPx = 1920;
  int32_t screenHeightPx = 1080;
  bool firstPaintPending = true;
  std::set<std::string> routes[2];  // shared, local
  // Indexed like routes: 0 shared, 1 local. There is one flag for a list, not for a route, so
  // selecting another route does not reset it.
  bool reversed[2] = {false, false};
  bool prepareSucceeds = true;
  std::string targetHost = "targets.example";
  uint16_t targetPort = 6801;
  // Set by FollowWorkspaceState, for a test to call when it wants to play a workspace change.
  // Empty until then, and calling an empty std::function throws.
  std::function<void()> workspaceListener;

  std::vector<std::string> calls;

  // The recorded lines that start with prefix.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // A prefix can catch more than one kind of line: "openSerial" also finds the
      // "openSerialDevice" lines, while "openSerial " with its space does not.
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  void ScreenPixels(int32_t& w, int32_t& h) override {
    w = screenWidthPx;
    h = screenHeightPx;
  }
  // A float reaches snprintf as a double, which is what %f expects; 0.2 gives "pixelSize 0.200".
  void SetPixelSize(float mm) override { Add("pixelSize %.3f", mm); }
  bool FirstPaintPending() override { return firstPaintPending; }
  void SetStartCenter(double lon, double lat) override { Add("startCenter %.8f %.8f", lon, lat); }
  void SetStartScale(double s) override { Add("startScale %.0f", s); }
  Mercator ChartProjection() override { return Mercator::Wgs84(); }
  void CenterMainChart(double x, double y) override { Add("center %.3f %.3f", x, y); }
  void SetMainChartScale(double s) override { Add("scale %.0f", s); }
  void InvalidateMainChart() override { calls.push_back("invalidate"); }
  void SetSymbolScale(float s) override { Add("symbolScale %.2f", s); }
  void SetFontScale(float s) override { Add("fontScale %.2f", s); }
  void SetDisplayCategory(int32_t c) override { Add("category %d", c); }
  // The bool is promoted to int and prints as 0 or 1. With one decimal, depths of 10.04 and 10.0
  // give the same line.
  void SetDepthSettings(bool two, float sd, float sh, float sa, float de) override {
    Add("depths %d %.1f %.1f %.1f %.1f", two, sd, sh, sa, de);
  }
  void SetSymbolStyle(bool simplified, bool symbolized) override { Add("symbolStyle %d %d", simplified, symbolized); }
  void SetImportantText(bool on) override { Add("importantText %d", on); }
  void SetOtherText(bool on) override { Add("otherText %d", on); }
  void SetShowLightDescriptions(bool on) override { Add("lightDescs %d", on); }
  void SetCellBorders(bool show) override { Add("borders %d", show); }
  void SetDownloadMode(uint8_t m) override { Add("downloadMode %d", m); }
  void SetAlarmLimits(bool d, bool c, double x, double cpa, double tcpa) override {
    Add("alarms %d %d %.1f %.1f %.1f", d, c, x, cpa, tcpa);
  }
  void SetOwnShipDimensions(int32_t l, int32_t w, int32_t le, int32_t t) override {
    Add("dimensions %d %d %d %d", l, w, le, t);
  }
  void SetOwnDraught(uint16_t mm) override { Add("draught %d", mm); }
  void SetManualDimensions(bool m) override { Add("manual %d", m); }
  void SetRotSource(uint8_t setting) override { Add("rotSource %d", setting); }
  void ClearCursorPoint() override { calls.push_back("clearCursor"); }
  void SetOwnDockMode(bool on) override { Add("ownDock %d", on); }
  void SetAisDockMode(bool on) override { Add("aisDock %d", on); }
  void SetOwnDepthAlarm(float d, float r, bool on) override { Add("ownDepthAlarm %.1f %.1f %d", d, r, on); }
  void SetAisDepthAlarm(float d, float r, bool on) override { Add("aisDepthAlarm %.1f %.1f %d", d, r, on); }
  void SetOwnShipOptions(const ShipOptions& o) override { AddOptions("ownOptions", o); }
  void SetBeamLine(bool on) override { Add("beamLine %d", on); }
  void SetVectorMarks(uint8_t m) override { Add("vecMarks %d", m); }
  void SetRangeRings(bool s, int32_t r) override { Add("rangeRings %d %d", s, r); }
  void SetPredictedShips(bool s, int32_t t, int32_t c) override { Add("preShips %d %d %d", s, t, c); }
  void SetTugVecLineHide(bool h) override { Add("tugVecHide %d", h); }
  void SetOtherShipOptions(const ShipOptions& o) override { AddOptions("otherOptions", o); }
  void SetTargetDropTime(int32_t s) override { Add("dropTime %d", s); }
  void SetLabelType(uint8_t k) override { Add("labelType %d", k); }
  void SetNoticesHidden(bool h) override { Add("noticesHidden %d", h); }
  // The request is logged even if the name is not in the scripted list; only the answer tells the
  // two cases apart.
  bool SelectRoute(const std::string& name, bool local) override {
    Add("select %s %d", name.c_str(), local);
    return routes[local ? 1 : 0].count(name) != 0;
  }
  bool IsSelectedReversed(bool local) override { return reversed[local ? 1 : 0]; }
  // Flips the flag that IsSelectedReversed reads, so code that checks again afterwards sees the
  // route turned, and a second call turns it back.
  void ReverseRoute(bool local) override {
    Add("reverse %d", local);
    reversed[local ? 1 : 0] = !reversed[local ? 1 : 0];
  }
  // Logged before the scripted answer, so a failed preparation leaves the same line as a
  // successful one.
  bool PrepareMeetingRoute() override {
    calls.push_back("prepareRoute");
    return prepareSucceeds;
  }
  // Pushed directly and not through Add, so a long text is not cut.
  void Toast(const std::string& text) override { calls.push_back("toast " + text); }
  // The client is logged as its number, so renumbering SettingsClient changes the lines tests must
  // expect.
  void AddClient(SettingsClient c, const std::string& host, uint16_t port) override {
    Add("add %d %s %d", static_cast<int>(c), host.c_str(), port);
  }
  void RemoveClient(SettingsClient c) override { Add("remove %d", static_cast<int>(c)); }
  void SetClientSuspended(SettingsClient c, bool s) override { Add("suspend %d %d", static_cast<int>(c), s); }
  void OpenSerialPort(int32_t port, int32_t baud) override { Add("openSerial %d %d", port, baud); }
  void OpenSerialDevice(const std::string& path, int32_t baud) override {
    Add("openSerialDevice %s %d", path.c_str(), baud);
  }
  void StopSerialPort() override { calls.push_back("stopSerial"); }
  std::string TargetServerHost() override { return targetHost; }
  uint16_t TargetServerPort() override { return targetPort; }
  void StartHistoryRecorder() override { calls.push_back("historyRecorder"); }
  void StartMeeting() override { calls.push_back("startMeeting"); }
  void UpdateBizClient() override { calls.push_back("updateBizClient"); }
  // Only stores the callback and does not run it; a second call replaces the first one.
  void FollowWorkspaceState(std::function<void()> onChange) override {
    calls.push_back("followWorkspace");
    workspaceListener = std::move(onChange);
  }

 private:
  // The arguments must match the format by hand. Small integers and bools arrive as int and floats
  // as double, but a std::string has to be passed as c_str().
  template <class... A>
  void Add(const char* format, A... args) {
    char line[256];
    // Output beyond 255 characters is cut, and the line still ends in a null.
    std::snprintf(line, sizeof line, format, args...);
    calls.push_back(line);
  }
  // One layout for own and other ships, so their lines differ only in the leading name.
  void AddOptions(const char* name, const ShipOptions& o) {
    Add("%s %d %d %d %d %d", name, o.headLine, o.vecLine, o.vecPer, o.pastTrack, o.trackRecordTime);
  }
};

}  // namespace Velmar::test
