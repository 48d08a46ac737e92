#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/search_history.h"
#include "nav/nav_queries.h"

namespace Velmar {

class KvTable;
class SettingsTargets;

// The display options of one kind of ship (own ship: keys "Own.*"; other
// ships: "Other.*").
struct ShipOptions {
  bool headLine = true;           // "HeadLine"
  bool vecLine = true;            // "VecLine"
  int32_t vecPer = 600;           // "VECPER", vector time
  bool pastTrack = true;          // "PastTrack"
  int32_t trackRecordTime = 600;  // "TrackRecordTime"
};

// The in-memory copy of the pilot's settings: filled once at start from the
// settings store (Load), pushed to every user (Apply), then changed by the
// settings forms key by key. A stored value replaces a default only when its
// key exists. REQUIRES: UI thread, except where a field says otherwise.
struct AppSettings {
  // The program's record.
  static AppSettings& Instance();

  // chart and display
  double chartScale = 30000000.0;  // "ChartScale", scale denominator
  double chartCenterX = 122.0;     // "ChartCenterX", longitude, degrees
  double chartCenterY = 31.0;      // "ChartCenterY", latitude, degrees
  float symbolScale = 0.6f;        // "SymbolScale"
  float fontScale = 0.7f;          // "FontScale"
  float screenSize = 0.0f;         // "ScreenSize", diagonal in inches; 0 not entered
  float pixelSizeMm = 0.2f;        // derived from the screen size
  // alarms
  bool checkDeviation = true;  // "CheckDeviation"
  bool checkCollision = true;  // "CheckCollision"
  float maxXtdM = 100.0f;      // "MaxXTD"
  float dcpaM = 800.0f;        // "DCPA"
  int32_t tcpaS = 600;         // "TCPA"
  // position source
  int32_t posDev = 1;           // "PosDev": 1 Wi-Fi/TCP, 2 serial, other none
  std::string wifiHost;         // "WifiHost"; nothing connects until set
  int32_t wifiPort = 2000;      // "WifiPort"
  int32_t comPort = 1;          // "ComPort"
  std::string comDevice;        // never stored: a device path given for one run, used instead of "ComPort"
  bool sourceForRun = false;    // never stored: the command line chose the position source for this run
  int32_t comBaudRate = 38400;  // "ComBaudRate"
  bool aisEnabled = true;       // "AisEnabled"
  // The stored texts of whole-number keys that hold none, by key, as the
  // last read found them: such a key is refused ("WifiPort" and "ComPort"
  // then read as port 0, which nothing connects to or opens).
  std::map<std::string, std::string, std::less<>> notWholeNumbers;
  // own ship
  int32_t length = 0;               // "Length"
  int32_t width = 0;                // "Width"
  int32_t left = 0;                 // "Left"
  int32_t trail = 0;                // "Trail"
  int32_t draughtMm = 0;            // "Draught"
  bool manual = false;              // "Manual"
  ShipOptions own;                  // "Own." keys
  bool beamLine = true;             // "BeamLine"
  int32_t vecMrk = 1;               // "VECMRK", applied as a byte
  bool showFrm = false;             // "ShowFRM"
  int32_t frmRadius = 10;           // "FRMRadius"
  bool ownDockMode = true;          // "OwnDockMode"
  bool ownSoundingAlert = false;    // "OwnSoundingAlert"
  float ownSoundingDepth = 80.0f;   // "OwnSoundingDepth"
  float ownSoundingRange = 200.0f;  // "OwnSoundingRange"
  bool showPreShip = false;         // "ShowPreShip"
  int32_t preShipTime = 30;         // "PreShipTime"
  int32_t preShipCount = 3;         // "PreShipCount"
  // other ships
  ShipOptions other{true, true, 360, true, 360};  // "Other." keys
  int32_t deleteTime = 1200;                      // "DeleteTime"
  int32_t labelType = 1;                          // "LabelType", applied as a byte
  bool aisDockMode = true;                        // "AisDockMode"
  bool aisSoundingAlert = false;                  // "AisSoundingAlert"
  float aisSoundingDepth = 80.0f;                 // "AisSoundingDepth"
  float aisSoundingRange = 200.0f;                // "AisSoundingRange"
  // chart presentation
  bool twoShades = false;        // "TwoShades"
  float shallowContourM = 5.0f;  // "ShallowContour"
  float safetyContourM = 8.0f;   // "SafetyContour"
  float deepContourM = 20.0f;    // "DeepContour"
  bool simplified = true;        // "Simplified"
  bool symbolized = true;        // "Symbolized"
  bool importantText = true;     // "ImportantText"
  bool otherText = true;         // "OtherText"
  bool lightDescs = false;       // "LightDescs"
  bool showNotice = true;        // "ShowNotice"
  bool showBorder = true;        // "ShowBorder"
  // route
  std::string routeName;        // "RouteName"
  bool routeReverse = false;    // "RouteReverse"
  int32_t downMode = 1;         // "DownMode"
  SearchHistory searchHistory;  // from "SearchHistory"
  uint8_t rotSetting = 0;       // "ROTSetting"
  bool routeLocation = false;   // "RouteLocation": true the local route store
  int32_t showTrackline = 2;    // "ShowTrackline"
  int32_t mapType = 0;          // "MapType"
  bool tugVecLineHide = true;   // "TugVecLineHide"

  // Reads the settings store into the record, loads the composite styles,
  // applies everything to targets, starts the encounter prediction when
  // "MeetingPoint" is on and follows the workspace for the plan client.
  // Nothing happens when the store is not open.
  void Load(SettingsTargets& targets);
  // The same, with adjust run on the record between reading and applying it
  // (the command line's choices for one run).
  void Load(SettingsTargets& targets, const std::function<void(AppSettings&)>& adjust);
  // Only the reads of Load, from the given store. A whole-number key whose
  // text is no whole number ("6801abc") is refused: one log line names the
  // key and the text and the field keeps its value; the ports are said by
  // their sources instead (RefuseUnusableWifiSource, OpenSerial).
  void ReadFrom(const KvTable& store);
  // The same for the keys of `only` alone (keys another process wrote):
  // each one that cannot be read now (the store held against readers) is
  // added to `unread`, its field as it was.
  void ReadKeys(const KvTable& store, const std::set<std::string, std::less<>>& only, std::set<std::string>& unread);

  // Pushes every value to its user, in the order the users depend on, then
  // connects the target server and the position source and starts the
  // history recorder.
  void Apply(SettingsTargets& targets);
  // Only the values: what a picture of the window needs, with no source
  // opened and nothing recorded.
  void ApplyValues(SettingsTargets& targets);
  // The steps of ApplyValues, each pushing one group of values to its
  // users, so that a group can be pushed again alone.
  void ApplyPixelSize(SettingsTargets& targets);
  void ApplyDisplayScales(SettingsTargets& targets) const;
  void ApplyAlarmLimits(SettingsTargets& targets) const;
  // "Manual", the dimensions and the draught.
  void ApplyHull(SettingsTargets& targets) const;
  // The own ship's lines, marks, rings and predicted positions.
  void ApplyOwnShipDisplay(SettingsTargets& targets) const;
  void ApplyOwnDocking(SettingsTargets& targets) const;  // mode and depth alarm
  // The other ships' lines, drop time and labels.
  void ApplyOtherShipDisplay(SettingsTargets& targets) const;
  void ApplyAisDocking(SettingsTargets& targets) const;  // mode and depth alarm
  void ApplyDepths(SettingsTargets& targets) const;      // two shades and contours
  // Recomputes pixelSizeMm from the screen size and the screen's pixels.
  void UpdatePixelSize(int32_t screenWidthPx, int32_t screenHeightPx);
  void ApplyAisEnabled(SettingsTargets& targets) const;
  // True when the Wi-Fi/TCP source has somewhere to connect to: a host and
  // a port the position server form takes (TcpSourceRefusal); without one
  // nothing is connected.
  bool WifiSourceSet() const;
  // Holds the source read from the store to the position server form's rule
  // (an edited or damaged store may hold anything): a host or port the form
  // would refuse is not used, and one log line says so, naming the host as
  // QuotedForLog does (never its user part), its port and why. A refused
  // host is cleared from the record (the store keeps it until the form
  // saves another); a refused port stays, out of range, for the form to
  // show. An empty host is no source and is not refused.
  void RefuseUnusableWifiSource();
  void ApplyPositionDevice(SettingsTargets& targets) const;
  // Opens the serial source: comDevice when given, else port "ComPort"
  // unless it lies outside the serial-port form's range (1 to 1024): then
  // nothing is opened and a log line names the port (its stored text when
  // that is no whole number) and why; the record and the store keep it for
  // the form. Said at each use, so a run on another source says nothing.
  void OpenSerial(SettingsTargets& targets) const;
  void ApplyActiveRoute(SettingsTargets& targets) const;

 private:
  class KeyReader;
  // The reads of ReadFrom, of the keys the reader wants.
  void Read(const KeyReader& r);
};

// Settings kept outside the record, read by their users on other threads.
inline std::atomic<bool> MeetingPoint{false};   // "MeetingPoint"
inline std::atomic<double> MeetingRad{0.5};     // "MeetingRad", nautical miles
inline std::atomic<int32_t> CurrentMapType{0};  // a copy of "MapType"
// The active route lives in the local route store (else in the shared one).
// The flag the route monitor texts read, so both sides see one value.
inline std::atomic<bool>& MonitoredRouteIsLocal = ActiveRouteIsLocal;

// Reads "CompositeStylesP", "CompositeStylesL" and "CompositeStylesA" (each
// falling back to string resource 130, 131 or 132) and hands them to
// LoadSymbolPalettes in that order.
void LoadCompositeStyles(const KvTable& store);

// Loads the point, line and area palettes of the user marks from their JSON
// texts into the overlay layers' style tables, or hands them to the loader a
// test installs instead.
void LoadSymbolPalettes(const std::string& point, const std::string& line, const std::string& area);
void SetSymbolPaletteLoader(
    std::function<void(const std::string& point, const std::string& line, const std::string& area)> loader);

}  // namespace Velmar
