/*
 * Reads the information column's scene keys and a list of timed pointer and key events, plays
 * those events into the chart window, and prints the texts of the column's blocks. LoadEvents
 * turns the JSON array into g_events, and DeliverEvents later walks that list, moving an
 * EventClock on top of the clock in force so that code asking for the time sees it pass.
 * ApplyPanelScene acts at once: it stores the device setting and feeds the log to the dispatcher.
 * PrintPanelReport reads the column as it stands, so it belongs after the events and the last
 * frame.
 */
#include "panel_scene.h"

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/main_chart_window.h"
#include "core/clock.h"
#include "core/file_util.h"
#include "nav/input_dispatcher.h"
#include "nav/nav_queries.h"
#include "panels/info_block.h"
#include "platform/window_event.h"
#include "ui/root_window.h"
#include "ui/shelf.h"

namespace scene {

const char kPanelSceneHelp[] = R"(Information column (--scene, with --window):
  "PosDev"      0 none, 1 Wi-Fi, 2 serial port: the position device the
                connection block names
  "sentenceLog" a log of NMEA and AIS sentences, one a line ('#' lines are
                comments), relative to the scene's folder: each line is fed
                through the input dispatcher in order, at the tool's clock
--events FILE (with --window) a JSON array of pointer and key events
  delivered through the window before its last frame, in order:
  {"ms": N, "kind": "move"|"down"|"up"|"wheel"|"key", "x", "y" (window
  pixels), "delta" (wheel, 120 a notch), "key" (virtual-key number)}; "ms"
  counts from the first frame, and the window's 10 ms timer runs in between
--report with --window adds what the column's blocks read,
  {"layer":"panelSources","routeMonitor":[six texts or none],"berthing":[bow,
  stern, along in m/s]}, and a line per text of the information column:
  {"panel":key,"view":id,"text":"..."} (blocks top to bottom; view 0 for the
  texts a block's own paint draws, the inner shelf's id for its rows)
)";

namespace {

struct Event {
  int64_t ms = 0;
  Velmar::WindowEvent event;
};
// Filled by LoadEvents and read by DeliverEvents, with ms never going down from one entry to the
// next. Events read before a bad one stay in the list when loading fails.
std::vector<Event> g_events;

// The tool's clock moved on by the events' times: the clock in force when
// they start, plus the time they have reached.
class EventClock : public Velmar::Clock {
 public:
  explicit EventClock(const Velmar::Clock& base) : base_(base) {}
  // Both readings shift by the same offset, here turned from milliseconds into nanoseconds: 10 ms
  // adds 10,000,000. The offset is atomic because other threads may read the time while AdvanceMs
  // runs.
  int64_t SteadyNs() const override { return base_.SteadyNs() + offsetMs_.load() * 1000000; }
  int64_t CalendarMs() const override { return base_.CalendarMs() + offsetMs_.load(); }
  void AdvanceMs(int64_t ms) { offsetMs_.fetch_add(ms); }

 private:
  const Velmar::Clock& base_;
  std::atomic<int64_t> offsetMs_{0};
};

bool FeedLog(const std::string& path, std::string& why) {
  // Read the way the program reads its files: a pipe in its place is
  // refused, never waited on, and the size is bounded.
  std::vector<uint8_t> bytes;
  std::string unread;
  if (Velmar::ReadFileBytes(path, kMaxSceneFileBytes, bytes, unread) != Velmar::FileReadResult::kRead) {
    why = "\"sentenceLog\": cannot read " + path + ": " + unread;
    return false;
  }
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) {
    // getline splits on the line feed alone, so a log with CR LF endings leaves a carriage return
    // that must go before the line is judged empty or dispatched.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Velmar::DispatchFrame(line);
  }
  return true;
}

bool ReadEvent(const nlohmann::json& e, Event& out, std::string& why) {
  using Velmar::WindowEventKind;
  // The general reason is set first so that the early returns below need only return false. It
  // stays in why after a success too, so look at why only when the result is false.
  why = "--events: an event is not {\"ms\", \"kind\", ...} with its fields";
  if (!e.is_object() || !e.contains("ms") || !e["ms"].is_number_integer() || !e.contains("kind") ||
      !e["kind"].is_string()) {
    return false;
  }
  out.ms = e["ms"].get<int64_t>();
  const std::string kind = e["kind"].get<std::string>();
  if (kind == "key") {
    if (!e.contains("key") || !e["key"].is_number_unsigned()) return false;
    out.event.kind = WindowEventKind::kKeyDown;
    out.event.virtualKey = e["key"].get<uint32_t>();
    return true;
  }
  // The two arrays run in parallel: index i pairs a JSON name with its event kind. A new kind
  // needs an entry in both and a higher bound in the loop.
  const WindowEventKind kinds[] = {WindowEventKind::kMouseMove, WindowEventKind::kMouseDown, WindowEventKind::kMouseUp,
                                   WindowEventKind::kMouseWheel};
  const char* names[] = {"move", "down", "up", "wheel"};
  for (size_t i = 0; i < 4; ++i) {
    if (kind != names[i]) continue;
    if (!e.contains("x") || !e.contains("y") || !e["x"].is_number() || !e["y"].is_number()) return false;
    out.event.kind = kinds[i];
    out.event.x = e["x"].get<float>();
    out.event.y = e["y"].get<float>();
    out.event.clicks = 1;
    if (kinds[i] == WindowEventKind::kMouseWheel) {
      if (!e.contains("delta") || !e["delta"].is_number_integer()) return false;
      out.event.wheelDelta = e["delta"].get<int32_t>();
    }
    return true;
  }
  why = "--events: unknown kind \"" + kind + "\"";
  return false;
}

}  // namespace

bool IsPanelSceneKey(const std::string& key) { return key == "PosDev" || key == "sentenceLog"; }

bool ApplyPanelScene(const nlohmann::json& root, const std::string& scenePath, std::string& why) {
  if (const auto it = root.find("PosDev"); it != root.end()) {
    if (!it->is_number_integer()) {
      why = "\"PosDev\" is not a whole number";
      return false;
    }
    Velmar::AppSettings::Instance().posDev = it->get<int32_t>();
  }
  if (const auto it = root.find("sentenceLog"); it != root.end()) {
    if (!it->is_string()) {
      why = "\"sentenceLog\" is not a path";
      return false;
    }
    std::string path = it->get<std::string>();
    const size_t slash = scenePath.rfind('/');
    // Only a relative path is joined to the scene's folder: with the scene at "shots/a.json",
    // "log.txt" becomes "shots/log.txt". A scene path without a slash leaves the log relative to
    // the working directory.
    if (!path.empty() && path[0] != '/' && slash != std::string::npos) path = scenePath.substr(0, slash + 1) + path;
    return FeedLog(path, why);
  }
  return true;
}

bool LoadEvents(const std::string& path, std::string& why) {
  std::vector<uint8_t> bytes;
  std::string unread;
  if (Velmar::ReadFileBytes(path, kMaxSceneFileBytes, bytes, unread) != Velmar::FileReadResult::kRead) {
    why = "--events: cannot read " + path + ": " + unread;
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    why = "--events: " + path + " is not a JSON array";
    return false;
  }
  // Starting from 0 refuses a negative first time as well as a step back. Equal times pass and
  // keep their order in the file.
  int64_t last = 0;
  for (const nlohmann::json& e : list) {
    Event event;
    if (!ReadEvent(e, event, why)) return false;
    if (event.ms < last) {
      why = "--events: the times go back at " + std::to_string(event.ms) + " ms";
      return false;
    }
    last = event.ms;
    g_events.push_back(event);
  }
  return true;
}

void DeliverEvents(Velmar::MainChartWindow& window) {
  if (g_events.empty()) return;
  // Never destroyed: threads may read the time until the process ends.
  static EventClock& clock = *new EventClock(Velmar::GetClock());
  // The static above took the clock in force before this call, so the EventClock never has itself
  // as its base.
  Velmar::SetClock(&clock);
  Velmar::uiRootWindow& host = window.window();
  int64_t now = 0;
  for (const Event& e : g_events) {
    // Whole 10 ms steps come first, each with a pump, then the remainder. Events at 0 and 25 ms
    // give pumps at 10 and 20, then 5 ms more before the second event. Steps count from the
    // previous event, so two events less than 10 ms apart get no pump between them.
    for (; now + 10 <= e.ms; now += 10) {
      clock.AdvanceMs(10);
      host.PumpOnce(0);
    }
    clock.AdvanceMs(e.ms - now);
    now = e.ms;
    host.HandleEvent(e.event);
  }
}

void PrintPanelReport(Velmar::MainChartWindow& window) {
  // A missing view and a view of another type both give null here, and then nothing is printed,
  // the panelSources line included.
  auto* column = dynamic_cast<Velmar::uiShelf*>(window.root().FindView(Velmar::kInfoShelfId));
  if (!column) return;
  std::vector<UI::PanelText> texts;
  for (Velmar::uiBlock* block : column->shelfModel()->blocks) UI::CollectPanelTexts(*block, texts);
  // What the blocks read: the route monitor's texts and the motion filter's
  // berthing speeds (metres a second).
  nlohmann::json sources;
  sources["layer"] = "panelSources";
  sources["routeMonitor"] = Velmar::GetRouteMonitorTexts();
  sources["berthing"] = Velmar::GetBerthingSpeeds();
  std::printf("%s\n", sources.dump().c_str());
  for (const UI::PanelText& t : texts) {
    nlohmann::json line;
    line["panel"] = t.key;
    line["view"] = t.viewId;
    line["text"] = t.text;
    std::printf("%s\n", line.dump().c_str());
  }
}

}  // namespace scene
