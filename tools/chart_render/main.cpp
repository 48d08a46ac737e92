// Renders one chart view headless: starts the engine in the given home, sets
// the display settings and the main chart's view, runs the render thread and
// the engine tick until the picture settles, writes it as a PNG and prints one
// JSON line with the view's world box (chart metres) and scale denominator.
// With a scene it also sets the ship display settings and the own ship,
// draws the overlay layers built so far, and can report what they keep.
// With --window it draws the whole main chart window instead: the chart with
// the layers its first paint creates, the notice pins and the UI tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/arg_parser.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/log.h"
#include "core/text_util.h"
#include "chart/vec_file.h"
#include "core/mercator.h"
#include "core/server_address.h"
#include "platform/picture_decoder.h"
#include "program/program_composition.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/colour_adjusters.h"
#include "s52/display_settings.h"
#include "s52/image.h"
#include "s52/picture_difference.h"
#include "view/chart.h"
#include "view/chart_renderer.h"
#include "view/engine.h"
#include "view/render_thread.h"
#include "net/task_manager.h"
#include "view/web_map.h"

#include "edit_scene.h"
#include "panel_scene.h"
#include "scene.h"
#include "window_frame.h"

namespace {

constexpr const char kHelp[] = R"(usage: chart_render --out FILE.png [options]

Renders one view of the installed charts headless and prints
{"out":..., "scale":N, "size":[w,h], "worldBox":[minX,minY,maxX,maxY]}
(world box in chart metres, N the scale denominator at the centre).

  --home DIR                  data folder (default: $PELORIN_HOME or the usual one);
                              the chart cells lie in DIR/Velmar.Pilot/data, and a
                              folder without one, or with a cell that does not
                              read whole, ends with status 1 naming it
  --without-chart             draw even when no chart cell is installed (the
                              overlays or a web map alone)
  --center LAT,LON            view centre in degrees (default 0,0)
  --scale N                   scale denominator (default 50000)
  --rotation DEG              chart turned by DEG degrees (default 0)
  --size WxH                  picture size in pixels (default 1024x768)
  --palette day|dusk|night    colour palette (default day)
  --tile-size N               render tile edge in pixels (default 256)
  --date YYYY-MM-DD           display date for dated features (default today)
  --safety-contour M          safety contour in metres (default 10)
  --declutter-soundings on|off
  --expect REF.png            compare with a reference picture: fail (exit 1)
                              when more than 1 % of the pixels differ by more
                              than 24 in a channel
  --painted                   the picture as the window paints it (overlays,
                              north arrow, scale bar), not the bare render
  --webmap URL                a web map under the chart: http[s]://host[:port]/path
                              with %z, %x and %y; waits for its downloads
  --gcj                       the web map's tiles are in the shifted Chinese datum
  --tiles512                  the web map's tiles are 512 pixels
  --scene FILE                the clock, ship display settings and own ship of a
                              JSON scene (keys below); draws the picture painted
  --report                    after the picture, one JSON line per result the
                              overlay layers keep
  --click X,Y                 (repeatable, with --scene) after the picture, run
                              the meeting layer's hit test at window pixel X,Y
                              and print its answer as a "meetingClick" line
  --window                    the whole main chart window at --size, headless:
                              the home's settings are applied as the program's
                              start applies them (no position source is opened),
                              the options above on top; the view is stored as
                              the window's settings, its first paint creates
                              the layers; the JSON line adds
                              "panels", the keys of the information column's
                              blocks top to bottom, "sidePanel", the keys of the
                              side panel's blocks, "forms", the number of open
                              forms, and "toast", the toast shown
  --events FILE               (with --window) pointer and key events delivered
                              through the window before its last frame
  --tap X,Y                   (repeatable, with --window) a tap on the window at
                              window pixel X,Y, in order, before the picture
  --hover X,Y                 (with --window) the pointer rests at X,Y
  --press X,Y                 (with --window) the pointer presses at X,Y

)";

struct Options {
  std::string home, center = "0,0", size = "1024x768", palette = "day", date, declutter = "on", out, expect;
  double scale = 50000, rotation = 0, safetyContour = 10;
  int64_t tileSize = 256;
  bool painted = false;
  std::string webmap;
  bool gcj = false, tiles512 = false;
  std::string scene;
  bool report = false;
  bool window = false;
  bool withoutChart = false;
  std::vector<std::string> clicks;
  std::vector<std::string> taps;
  std::string hover, press;
  std::string events;
};

bool Fail(const std::string& why) {
  std::fprintf(stderr, "chart_render: %s\n", Velmar::QuoteControls(why).c_str());
  return false;
}

bool ParseDate(const std::string& text, int64_t& seconds) {
  std::tm tm{};
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31) {
    return false;
  }
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  seconds = int64_t(timegm(&tm));
  return true;
}

uint8_t PaletteNumber(const std::string& name) {
  return name == "day" ? 0 : name == "dusk" ? 1 : name == "night" ? 2 : 255;
}

// Applies the display settings the options name.
bool ApplySettings(const Options& o) {
  const uint8_t palette = PaletteNumber(o.palette);
  if (palette == 255) return Fail("--palette: \"" + o.palette + "\" is not day, dusk or night");
  if (o.declutter != "on" && o.declutter != "off") {
    return Fail("--declutter-soundings: \"" + o.declutter + "\" is not on or off");
  }
  int64_t date = -1;
  if (!o.date.empty() && !ParseDate(o.date, date)) return Fail("--date: \"" + o.date + "\" is not YYYY-MM-DD");
  using namespace Velmar;
  SetChartPalette(palette);
  SetTileSize(int32_t(o.tileSize));
  const DisplaySettings& s = GlobalDisplaySettings();
  SetDepthSettings(s.twoShades, s.safetyDepth, s.shallowContour, o.safetyContour, s.deepContour);
  const bool declutter = o.declutter == "on";
  RunDisplaySettingsChange([date, declutter] {
    GlobalDisplaySettings().displayDate = date;
    GlobalDisplaySettings().declutterSoundings = declutter;
  });
  return true;
}

struct ViewArgs {
  int w = 0, h = 0;
  double lat = 0, lon = 0;
};

bool ParseView(const Options& o, ViewArgs& v) {
  char tail = 0;
  if (std::sscanf(o.size.c_str(), "%dx%d%c", &v.w, &v.h, &tail) != 2 || v.w < 1 || v.h < 1 || v.w > 16384 ||
      v.h > 16384) {
    return Fail("--size: \"" + o.size + "\" is not WxH");
  }
  if (std::sscanf(o.center.c_str(), "%lf,%lf%c", &v.lat, &v.lon, &tail) != 2 || v.lat < -85 || v.lat > 85 ||
      v.lon < -180 || v.lon > 180) {
    return Fail("--center: \"" + o.center + "\" is not LAT,LON within +/-85 and +/-180 degrees");
  }
  return true;
}

// Sets the main chart's size, centre, scale and rotation.
bool SetView(const Options& o) {
  ViewArgs v;
  if (!ParseView(o, v)) return false;
  const int w = v.w, h = v.h;
  const double lat = v.lat, lon = v.lon;
  using namespace Velmar;
  SetMainChartSize(w, h);
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lon, lat, x, y);
  MainChart().CenterOnWorld(x, y);
  SetMainChartScale(o.scale);
  RotateAboutViewCenter(int32_t(o.rotation * 100));
  return true;
}

// Reads http[s]://host[:port]/path into a web-map definition: the host and
// path held to the rules of every other address.
bool ParseWebMap(const Options& o, Velmar::WebMapDef& def) {
  Velmar::HttpUrl url;
  std::string why;
  // Named as a refused address is: no password or key it holds is repeated.
  if (!Velmar::ParseHttpUrl(o.webmap, url, why))
    return Fail("--webmap: " + Velmar::QuotedForLog(o.webmap) + ": " + why);
  if (url.path == "/") return Fail("--webmap: " + Velmar::QuotedForLog(o.webmap) + " has no path");
  def.host = url.address.host;
  def.port = url.address.port;
  def.name = "chart_render-" + url.address.host;
  def.pathTemplate = url.path;
  def.useTls = url.tls;
  def.gcjShift = o.gcj;
  def.tiles512 = o.tiles512;
  return true;
}

bool AddWebMap(const Options& o) {
  using namespace Velmar;
  if (o.webmap.empty()) return true;
  WebMapDef def;
  if (!ParseWebMap(o, def)) return false;
  if (!WebMapManager::Instance().AddMap(def, true, 0)) return Fail("--webmap: the tile database cannot be opened");
  return true;
}

// Ticks the engine until the render thread leaves the main chart clean and
// no tile download is left.
bool WaitSettled() {
  for (int i = 0; i < 6000; ++i) {
    Velmar::EngineTick();
    const bool downloading = Velmar::TaskManager::Instance().HasTask(Velmar::kWebMapTaskKind);
    if (!Velmar::MainChart().dirty.load() && !downloading) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Fail("the picture did not settle within 60 s");
}

bool WritePicture(const Options& o) {
  using namespace Velmar;
  Chart& chart = MainChart();
  Image picture;
  if (!picture.Create(chart.viewportWidth, chart.viewportHeight)) return Fail("no memory for the picture");
  Canvas canvas;
  if (!canvas.BeginImage(picture)) return Fail("cannot draw the picture");
  canvas.BeginDraw();
  if (o.painted || !o.scene.empty()) {
    chart.Paint(&canvas);
  } else {
    MutexLock lock(ChartLock());
    canvas.Clear(GlobalDisplaySettings().backgroundColor.Get());
    if (chart.renderer && chart.renderer->front->valid) canvas.DrawImageAt(chart.renderer->front->image, 0, 0, 1);
  }
  canvas.EndDraw();
  canvas.ReleaseResources();
  if (!picture.bitmap->WritePng(o.out)) return Fail("cannot write " + o.out);
  return true;
}

// Decodes a PNG file; false when it cannot be read or decoded.
bool ReadPicture(const std::string& path, Velmar::DecodedPicture& picture) {
  // Read the way the program reads its files: a pipe in its place is
  // refused, never waited on, and the size is bounded.
  constexpr uint64_t kMaxPictureBytes = uint64_t{256} << 20;
  std::vector<uint8_t> bytes;
  std::string why;
  return Velmar::ReadFileBytes(path, kMaxPictureBytes, bytes, why) == Velmar::FileReadResult::kRead &&
         Velmar::DecodePicture(bytes.data(), bytes.size(), picture);
}

// Holds the written picture against the reference: the same size, and at most
// 1 % of the pixels, and a quarter of any 16-pixel block, differing by more
// than 24 in a channel (font rendering and anti-aliasing may move a few edge
// pixels; a symbol drawn wrong fills its block).
bool MatchesReference(const Options& o) {
  Velmar::DecodedPicture actual, reference;
  if (!ReadPicture(o.out, actual)) return Fail("cannot read back " + o.out);
  if (!ReadPicture(o.expect, reference)) return Fail("cannot read the reference " + o.expect);
  if (actual.width != reference.width || actual.height != reference.height) {
    return Fail("the picture is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                ", the reference " + std::to_string(reference.width) + "x" + std::to_string(reference.height));
  }
  const Velmar::PictureDifference d =
      Velmar::ComparePictures(actual.pixels.data(), actual.width * 4, reference.pixels.data(), reference.width * 4,
                              actual.width, actual.height, 24);
  if (!d.Acceptable()) return Fail(d.Describe() + " from " + o.expect);
  return true;
}

// What --window adds to the result line.
struct WindowResult {
  std::vector<int32_t> panels;
  std::vector<int32_t> sidePanel;
  int32_t forms = 0;
  std::string toast;
};

void PrintResult(const Options& o, const WindowResult* window = nullptr) {
  using namespace Velmar;
  const ChartViewParams view = MainChart().Snapshot();
  const RectD box = view.ScreenRectToWorld(RectD(0, 0, view.viewportWidth, view.viewportHeight), false);
  nlohmann::json line;
  line["out"] = o.out;
  line["size"] = {view.viewportWidth, view.viewportHeight};
  line["worldBox"] = {box.left, box.top, box.right, box.bottom};
  line["scale"] = view.ScaleDenominator(DisplayScale(), Mercator::Wgs84());
  if (window) {
    line["panels"] = window->panels;
    line["sidePanel"] = window->sidePanel;
    line["forms"] = window->forms;
    line["toast"] = window->toast;
  }
  std::printf("%s\n", line.dump().c_str());
}

bool WritePng(const Velmar::Image& picture, const std::string& out) {
  return picture.bitmap->WritePng(out) || Fail("cannot write " + out);
}

bool ParsePoint(const std::string& option, const std::string& text, float& x, float& y) {
  const size_t comma = text.find(',');
  const auto px =
      comma == std::string::npos ? std::nullopt : Velmar::ArgParser::ToReal(text.substr(0, comma), -1e6, 1e6);
  const auto py =
      comma == std::string::npos ? std::nullopt : Velmar::ArgParser::ToReal(text.substr(comma + 1), -1e6, 1e6);
  if (!px || !py) return Fail(option + ": \"" + text + "\" is not X,Y in window pixels");
  x = float(*px);
  y = float(*py);
  return true;
}

// The taps and the resting or pressing pointer of --window.
bool ApplyPointer(const Options& o, scene::WindowFrame& window) {
  float x = 0, y = 0;
  for (const std::string& tap : o.taps) {
    if (!ParsePoint("--tap", tap, x, y)) return false;
    window.Tap(x, y);
  }
  if (!o.hover.empty()) {
    if (!ParsePoint("--hover", o.hover, x, y)) return false;
    window.Hover(x, y);
  }
  if (!o.press.empty()) {
    if (!ParsePoint("--press", o.press, x, y)) return false;
    window.Press(x, y);
  }
  return true;
}

// The main chart window: opened on the stored view, its first frame creates
// the layers and starts the render thread; the scene's ruler taps need that
// view; the picture is the frame drawn once the chart has settled.
bool RenderWindow(const Options& o) {
  using namespace Velmar;
  ViewArgs v;
  if (!ParseView(o, v)) return false;
  std::string failure;
  bool ok = o.scene.empty() || scene::LoadScene(o.scene, failure) || Fail(failure);
  ok = ok && (o.events.empty() || scene::LoadEvents(o.events, failure) || Fail(failure));
  // The program's own window; a scene is drawn, not a first start: no user
  // agreement over the picture and no version check.
  ComposeProgram(CompositionOptions{false});
  scene::WindowFrame window;
  Image picture;
  ok = ok && ((window.Open(v.w, v.h, v.lon, v.lat, o.scale, PaletteNumber(o.palette), failure) &&
               window.Draw(picture, failure)) ||
              Fail(failure));
  if (ok) {
    RotateAboutViewCenter(int32_t(o.rotation * 100));
    if (!o.scene.empty()) {
      scene::PrepareScene();
      scene::FeedProgramTides();
    }
    ok = ApplyPointer(o, window);
    if (ok && window.mainWindow()) scene::DeliverEvents(*window.mainWindow());
    MainChart().Invalidate(false);
  }
  if (ok) {
    ok = WaitSettled() && (window.Draw(picture, failure) || Fail(failure)) && WritePng(picture, o.out);
  }
  if (ok) {
    const WindowResult result{window.PanelKeys(), window.SidePanelKeys(), window.OpenForms(), window.ToastText()};
    PrintResult(o, &result);
    if (o.report) scene::PrintReport();
    if (o.report && window.mainWindow()) scene::PrintPanelReport(*window.mainWindow());
    if (!o.expect.empty()) ok = MatchesReference(o);
  }
  StopRenderThread();
  MainChart().SetActive(false);
  return ok;
}

// The --click points; they need the scene's meeting layer.
bool AddClicks(const Options& o) {
  if (!o.clicks.empty() && (o.scene.empty() || o.window)) return Fail("--click: needs --scene, without --window");
  for (const std::string& text : o.clicks) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return Fail("--click: \"" + text + "\" is not X,Y in window pixels");
    const auto x = Velmar::ArgParser::ToReal(text.substr(0, comma), -1e6, 1e6);
    const auto y = Velmar::ArgParser::ToReal(text.substr(comma + 1), -1e6, 1e6);
    if (!x || !y) return Fail("--click: \"" + text + "\" is not X,Y in window pixels");
    scene::AddClick(float(*x), float(*y));
  }
  return true;
}

// Checks every option that can be wrong before anything in the home is
// opened or made.
bool CheckOptions(const Options& o) {
  ViewArgs v;
  int64_t date = -1;
  Velmar::WebMapDef def;
  if (PaletteNumber(o.palette) == 255) return Fail("--palette: \"" + o.palette + "\" is not day, dusk or night");
  if (o.declutter != "on" && o.declutter != "off") {
    return Fail("--declutter-soundings: \"" + o.declutter + "\" is not on or off");
  }
  if (!o.date.empty() && !ParseDate(o.date, date)) return Fail("--date: \"" + o.date + "\" is not YYYY-MM-DD");
  if (!ParseView(o, v) || (!o.webmap.empty() && !ParseWebMap(o, def)) || !AddClicks(o)) return false;
  // Asked without waiting: a pipe in a file's place is refused by name.
  for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--scene", o.scene},
                                     {"--expect", o.expect},
                                     {"--events", o.events}}) {
    if (path.empty()) continue;
    if (const std::string why = Velmar::WhyUnreadable(path); !why.empty()) {
      return Fail(std::string(option) + ": cannot read \"" + path + "\": " + why);
    }
  }
  return true;
}

// Every ".vec" cell of the chart data must open and hold whole records; a
// folder without one draws nothing, which is said rather than drawn.
bool CheckCells(const Options& o) {
  using namespace Velmar;
  const std::optional<Home> home = ToolHome("chart_render", o.home);
  if (!home) return false;
  const std::string data = *home->Path("data/");
  std::vector<std::u16string> cells;
  ListFiles(ToWide(data), u"*.vec", cells, kListFiles, false, 0);
  if (cells.empty() && !o.withoutChart) {
    return Fail("no chart cell (*.vec) in " + data + " (convert one with enc_convert --home " +
                (o.home.empty() ? DataFolder() : o.home) + ")");
  }
  for (const std::u16string& path : cells) {
    VECFile cell;
    std::string why;
    if (!cell.Open(ToNarrow(path), nullptr, &why)) return Fail(why);
    if (!cell.CheckRecords(&why)) return Fail(ToNarrow(path) + ": " + why);
  }
  return true;
}

bool Run(const Options& o) {
  using namespace Velmar;
  std::string failure;
  const ColourAdjusterMap adjusters{{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}};
  if (!EngineStartup("Velmar.Pilot", "", u"", adjusters, &failure)) return Fail(failure);
  if (o.window) {
    scene::LoadHomeSettings();
    const bool ok = ApplySettings(o) && AddWebMap(o) && RenderWindow(o);
    EngineShutdown();
    return ok;
  }
  bool ok = ApplySettings(o) && SetView(o) && AddWebMap(o);
  if (ok && !o.scene.empty()) {
    ok = scene::LoadScene(o.scene, failure) || Fail(failure);
    if (ok) {
      scene::RegisterSceneLayers();
      scene::PrepareScene();
    }
  }
  if (ok) {
    MainChart().SetActive(true);
    if (!o.webmap.empty()) ApplyWebBaseMapDisplay(true, {13, 71});
    StartRenderThread();
    ok = WaitSettled() && WritePicture(o);
    if (ok) PrintResult(o);
    if (ok && o.report) scene::PrintReport();
    if (ok && !o.report && !o.clicks.empty()) scene::PrintClickAnswers();
    if (ok && !o.expect.empty()) ok = MatchesReference(o);
    StopRenderThread();
    MainChart().SetActive(false);
  }
  EngineShutdown();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const std::string usage = std::string(kHelp) + scene::kSceneHelp + scene::kEditSceneHelp + scene::kPanelSceneHelp;
  Velmar::ArgParser args("chart_render", usage);
  args.AddText("--home", &o.home);
  args.AddText("--center", &o.center);
  args.AddReal("--scale", &o.scale, 100, 1e9);
  args.AddReal("--rotation", &o.rotation, -360, 360);
  args.AddText("--size", &o.size);
  args.AddText("--palette", &o.palette);
  args.AddInteger("--tile-size", &o.tileSize, 16, 4096);
  args.AddText("--date", &o.date);
  args.AddReal("--safety-contour", &o.safetyContour, 0, 12000);
  args.AddText("--declutter-soundings", &o.declutter);
  args.AddText("--out", &o.out);
  args.AddText("--expect", &o.expect);
  args.AddFlag("--painted", &o.painted);
  args.AddText("--webmap", &o.webmap);
  args.AddFlag("--gcj", &o.gcj);
  args.AddFlag("--tiles512", &o.tiles512);
  args.AddText("--scene", &o.scene);
  args.AddFlag("--report", &o.report);
  args.AddFlag("--window", &o.window);
  args.AddTextList("--click", &o.clicks);
  args.AddTextList("--tap", &o.taps);
  args.AddText("--hover", &o.hover);
  args.AddText("--press", &o.press);
  args.AddFlag("--without-chart", &o.withoutChart);
  args.AddText("--events", &o.events);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (o.out.empty()) {
    std::fprintf(stderr, "chart_render: --out is required\n");
    return 2;
  }
  if (!o.window && (!o.taps.empty() || !o.hover.empty() || !o.press.empty())) {
    std::fprintf(stderr, "chart_render: --tap, --hover and --press need --window\n");
    return 2;
  }
  if (!o.events.empty() && !o.window) {
    std::fprintf(stderr, "chart_render: --events: needs --window\n");
    return 2;
  }
  if (!CheckOptions(o)) return 2;
  if (!CheckCells(o)) return 1;
  return Run(o) ? 0 : 1;
}
