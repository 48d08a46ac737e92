#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/mercator.h"

namespace Velmar {

struct ShipOptions;

// The clients a settings change may connect, suspend or drop.
enum class SettingsClient : uint8_t { kTargetServer = 0, kWifiNmea = 1 };

// Everything the settings apply step pushes values into, one operation per
// user: the main chart and its render driver, the S-52 presentation, the own
// ship, the ship layers' display options, the depth alarms, the notices, the
// route stores, the network manager and the serial port. The shell installs
// the implementation over the real subsystems; tests record the calls.
// REQUIRES: UI thread.
class SettingsTargets {
 public:
  virtual ~SettingsTargets() = default;

  // --- screen and main chart
  // The screen's size in pixels (the display mode).
  virtual void ScreenPixels(int32_t& widthPx, int32_t& heightPx) = 0;
  virtual void SetPixelSize(float mmPerPixel) = 0;
  // True until the main window's first paint sets the main chart up; until
  // then the centre and scale are only recorded for it.
  virtual bool FirstPaintPending() = 0;
  virtual void SetStartCenter(double lonDeg, double latDeg) = 0;
  virtual void SetStartScale(double scale) = 0;
  // The chart catalogue's projection, or the default ellipsoid's.
  virtual Mercator ChartProjection() = 0;
  virtual void CenterMainChart(double xM, double yM) = 0;
  virtual void SetMainChartScale(double scale) = 0;
  virtual void InvalidateMainChart() = 0;

  // --- S-52 presentation
  virtual void SetSymbolScale(float scale) = 0;
  virtual void SetFontScale(float scale) = 0;
  virtual void SetDisplayCategory(int32_t category) = 0;
  virtual void SetDepthSettings(bool twoShades, float safetyDepthM, float shallowM, float safetyM, float deepM) = 0;
  virtual void SetSymbolStyle(bool simplified, bool symbolized) = 0;
  virtual void SetImportantText(bool on) = 0;
  virtual void SetOtherText(bool on) = 0;
  virtual void SetShowLightDescriptions(bool on) = 0;
  // Deactivates an active main chart around the change.
  virtual void SetCellBorders(bool show) = 0;
  virtual void SetDownloadMode(uint8_t mode) = 0;

  // --- own ship and alarms
  virtual void SetAlarmLimits(bool deviation, bool collision, double maxXtdM, double dcpaM, double tcpaS) = 0;
  virtual void SetOwnShipDimensions(int32_t length, int32_t width, int32_t left, int32_t trail) = 0;
  virtual void SetOwnDraught(uint16_t draughtMm) = 0;
  virtual void SetManualDimensions(bool manual) = 0;
  // Where the own ship's rate of turn comes from: "ROTSetting" 1 the
  // external device's sentences, 2 the track, any other value AIS.
  virtual void SetRotSource(uint8_t setting) = 0;
  virtual void ClearCursorPoint() = 0;
  virtual void SetOwnDockMode(bool on) = 0;
  virtual void SetAisDockMode(bool on) = 0;
  virtual void SetOwnDepthAlarm(float depthCm, float rangeM, bool on) = 0;
  virtual void SetAisDepthAlarm(float depthCm, float rangeM, bool on) = 0;

  // --- the ship layers' display options
  virtual void SetOwnShipOptions(const ShipOptions& options) = 0;
  virtual void SetBeamLine(bool on) = 0;
  virtual void SetVectorMarks(uint8_t marks) = 0;
  virtual void SetRangeRings(bool show, int32_t radius) = 0;
  virtual void SetPredictedShips(bool show, int32_t timeStep, int32_t count) = 0;
  virtual void SetTugVecLineHide(bool hide) = 0;
  virtual void SetOtherShipOptions(const ShipOptions& options) = 0;
  virtual void SetTargetDropTime(int32_t seconds) = 0;
  virtual void SetLabelType(uint8_t kind) = 0;
  virtual void SetNoticesHidden(bool hidden) = 0;

  // --- routes
  // Selects the named route in one store, clearing the other store's
  // selection; false when not found.
  virtual bool SelectRoute(const std::string& name, bool local) = 0;
  virtual bool IsSelectedReversed(bool local) = 0;
  virtual void ReverseRoute(bool local) = 0;
  // Rebuilds the encounter prediction's active route; false when it cannot.
  virtual bool PrepareMeetingRoute() = 0;
  // Shows a toast when the UI root exists.
  virtual void Toast(const std::string& text) = 0;

  // --- connections
  virtual void AddClient(SettingsClient client, const std::string& host, uint16_t port) = 0;
  virtual void RemoveClient(SettingsClient client) = 0;
  // Suspending returns once the client is closed.
  virtual void SetClientSuspended(SettingsClient client, bool suspended) = 0;
  virtual void OpenSerialPort(int32_t port, int32_t baudRate) = 0;
  // The same on a device path (a pseudo-terminal too).
  virtual void OpenSerialDevice(const std::string& path, int32_t baudRate) = 0;
  virtual void StopSerialPort() = 0;
  // The target server's address (the cloud configuration may replace it).
  virtual std::string TargetServerHost() = 0;
  virtual uint16_t TargetServerPort() = 0;

  // --- start-up work after the load
  virtual void StartHistoryRecorder() = 0;
  virtual void StartMeeting() = 0;
  // Recreates the pilotage-plan client when the workspace is ready and its
  // user changed.
  virtual void UpdateBizClient() = 0;
  // Calls onChange at every state change of the workspace from now on.
  virtual void FollowWorkspaceState(std::function<void()> onChange) = 0;
};

}  // namespace Velmar
