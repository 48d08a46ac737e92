#include "app/pelorin_app.h"

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "app/shell_settings_targets.h"
#include "app/single_instance.h"
#include "chart/chart_catalog.h"
#include "core/arg_parser.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "net/cloud_config.h"
#include "platform/desktop.h"
#include "platform/display_loss.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"
#include "ui/color_scheme.h"
#include "ui/message_window.h"
#include "ui/root_window.h"
#include "view/engine.h"

extern char** environ;

namespace Velmar {
namespace {

constexpr const char* kProgramName = "pelorin";
constexpr const char* kOldProgramName = "pelorin.old";
constexpr double kScreenSizeZero = 1e-6;
// The most bytes of a failed start's reason its message shows (an endless
// folder name would not fit any window).
constexpr size_t kMaxDetailBytes = 1024;

std::atomic<bool> gRestartRequested{false};

std::function<bool(KvTable&)>& ScreenSizeDialog() {
  static std::function<bool(KvTable&)> dialog;
  return dialog;
}

std::string InitFailedText() { return ToNarrow(Str::kAppInitFailed); }

// "应用初始化失败！" with what failed (the file and the reason) in a window
// of the program's own, as no main window exists yet, until the user closes
// it, a quit signal comes or the --quit-after time (endMs of the steady
// clock, -1 none) has passed: an unattended start never waits for a click.
// Nothing without a display: the console has the text already.
void ShowInitFailed(const std::string& detail, int64_t endMs) {
  // The detail may name a folder from outside: written out as the log has
  // it, it stays one line of text the window can draw.
  UI::RunMessageWindow(ToNarrow(Str::kProductName),
                       InitFailedText() + "\n" + QuoteControls(Excerpt(detail, kMaxDetailBytes)),
                       [endMs] { return QuitSignalled() || (endMs >= 0 && GetClock().SteadyMs() >= endMs); });
}

DeploymentStart& Deployment() {
  static DeploymentStart start;
  return start;
}

// The cells the catalogue lists whose file is not in data/ (a download cut
// before its file was put in place, a file removed): named, so that a start
// says which charts it lacks, also offline.
std::vector<std::string> ListedCellsMissing(const std::string& data) {
  std::vector<std::string> missing;
  for (const auto& [name, entry] : ChartCatalog::Instance().cells()) {
    if (entry != nullptr && !FileExists(data + entry->FileName())) missing.push_back(entry->FileName());
  }
  return missing;
}

// "chart cells missing:" with the first few names; empty when none is.
std::string MissingCellsLine(const std::string& data) {
  constexpr size_t kNamed = 10;
  const std::vector<std::string> missing = ListedCellsMissing(data);
  if (missing.empty()) return {};
  std::string names;
  for (size_t i = 0; i < missing.size() && i < kNamed; ++i) names += (i == 0 ? "" : ", ") + missing[i];
  if (missing.size() > kNamed) names += " and " + std::to_string(missing.size() - kNamed) + " more";
  return "chart cells missing:  " + std::to_string(missing.size()) + " listed in the catalogue but not in " + data +
         ": " + names + " (a download that did not finish, or a file removed)";
}

// The report repeats folders and settings from outside (PELORIN_HOME, the
// deployment's values): each stays on its line.
void PrintStartupReport() {
  if (const std::string& note = EngineStartupNote(); !note.empty()) std::printf("%s\n", QuoteControls(note).c_str());
  const std::string appDir = QuoteControls(EngineAppDir());
  std::printf("program folder:       %s\n", QuoteControls(g_programFolder).c_str());
  std::printf("application folder:   %s\n", appDir.c_str());
  std::printf("settings store:       %s.velmar.cfg (%lld settings)\n", appDir.c_str(),
              static_cast<long long>(SettingsStore().Count()));
  std::printf("device identifier:    %s\n", EngineDeviceId().c_str());
  // A newcomer's first question: are there charts, and where do they go.
  const std::string data = appDir + "data/";
  std::vector<std::u16string> cells;
  ListFiles(ToWide(EngineAppDir() + "data/"), u"*.vec", cells, kListFiles, false, 0);
  if (cells.empty()) {
    std::printf("chart cells:          none in %s (install one with enc_convert CELL.000 --home %s)\n", data.c_str(),
                QuoteControls(DataFolder()).c_str());
  } else {
    std::printf("chart cells:          %zu in %s\n", cells.size(), data.c_str());
  }
  if (const std::string line = MissingCellsLine(EngineAppDir() + "data/"); !line.empty()) {
    std::printf("%s\n", QuoteControls(line).c_str());
  }
  // A damaged catalogue, or one that cannot be read, is said beside the cells.
  if (const std::string& note = ChartCatalog::Instance().loadNote(); !note.empty()) {
    std::printf("chart catalogue:      %s\n", QuoteControls(note).c_str());
  }
  if (const PresLib* lib = LoadedPresLib()) {
    std::printf("presentation library: %d colours, %d symbols, %d line styles, %d patterns\n",
                static_cast<int>(lib->colors.names.size()), lib->symbols.size(), lib->linestyles.size(),
                lib->patterns.size());
  } else {
    std::printf("presentation library: not found\n");
  }
  if (const S57Dictionary* dict = LoadedDictionary()) {
    std::printf("object dictionary:    %d classes, %d attributes\n", static_cast<int>(dict->classes.size()),
                static_cast<int>(dict->attributes.size()));
  } else {
    std::printf("object dictionary:    not found\n");
  }
  for (const std::string& line : Deployment().reportLines) std::printf("%s\n", QuoteControls(line).c_str());
  // A configuration document stored by an earlier run may have named another.
  std::printf("storage in use:       %s\n", QuoteControls(DescribeStorageService()).c_str());
  std::fflush(stdout);
}

// The checks and captures of the program's own options, once per turn.
class OptionSteps {
 public:
  OptionSteps(const AppOptions& options, MainDialog& dialog)
      : options_(options), dialog_(dialog), startMs_(GetClock().SteadyMs()) {}

  void operator()() {
    const int64_t elapsed = GetClock().SteadyMs() - startMs_;
    if (!painted_ && dialog_.window().window().paintCount() > 0) {
      painted_ = true;
      std::printf("first frame:          after %lld ms\n", static_cast<long long>(elapsed));
      std::fflush(stdout);
    }
    if (options_.relaunchAfterMs >= 0 && elapsed >= options_.relaunchAfterMs) RequestRestart();
    if (options_.quitAfterMs >= 0 && elapsed >= options_.quitAfterMs) RequestQuit();
  }

  // Saves what the window shows now, when asked to; returns why no picture
  // was written, empty when one was (or none was asked for).
  std::string Capture() {
    if (options_.capturePath.empty()) return {};
    uiRootWindow& host = dialog_.window().window();
    host.Paint();
    std::shared_ptr<PixelBitmap> shot = host.window().CapturePresented();
    if (!shot) return "the window presented no frame";
    std::string why;
    if (shot->WritePng(options_.capturePath, &why)) return {};
    return "the file cannot be written: " + why;
  }

 private:
  const AppOptions& options_;
  MainDialog& dialog_;
  int64_t startMs_;
  bool painted_ = false;
};

void PrintWindowEnded(const char* why, uint64_t ticks) {
  std::printf("main window ended:    %s after %llu ticks\n", why, static_cast<unsigned long long>(ticks));
  std::fflush(stdout);
}

// What the end on a lost display needs of the running program; each is set
// while it exists.
struct RunningProgram {
  std::string capturePath;  // --capture's, which then gets no picture
  ShellServices* services = nullptr;
  SingleInstance* instance = nullptr;
  MainDialog* dialog = nullptr;
};

RunningProgram& Running() {
  static RunningProgram running;
  return running;
}

const char* EndText(DialogEnd end) {
  switch (end) {
    case DialogEnd::kClosed: return "the window was closed";
    case DialogEnd::kQuitRequested: return "a quit was requested";
    case DialogEnd::kSignal: return "a signal asked it to";
  }
  return "";
}

// Returns why --capture wrote no picture, empty when it did.
// opened says whether the main window opened.
std::string RunMainDialog(const AppOptions& options, ShellServices& services, SingleInstance& instance, bool& opened) {
  std::unique_ptr<MainDialog> dialog = MainDialog::Open(&SettingsStore());
  opened = dialog != nullptr;
  if (!dialog) {
    std::fprintf(stderr, "pelorin: no display: the main window cannot open (run it on a desktop or under xvfb-run)\n");
    return "the main window never opened (no display)";
  }
  int w = 0, h = 0;
  dialog->window().window().window().GetClientSize(w, h);
  std::printf("main window:          \"Pelorin\" %dx%d\n", w, h);
  std::fflush(stdout);
  dialog->onRaised = [] {
    std::printf("raised:               a later start knocked\n");
    std::fflush(stdout);
  };
  OptionSteps steps(options, *dialog);
  Running().dialog = dialog.get();
  const DialogEnd end = dialog->Run(services, &instance, [&steps] { steps(); });
  std::string noPicture = steps.Capture();
  PrintWindowEnded(EndText(end), dialog->tickCount());
  Running().dialog = nullptr;
  return noPicture;
}

// The command line's view goes into the store as the window would store it;
// its source only into this run's settings.
void ApplyRunOptions(const AppOptions& options, AppSettings& s) {
  KvTable& store = SettingsStore();
  if (options.hasCenter) {
    s.chartCenterX = options.centerLonDeg;
    s.chartCenterY = options.centerLatDeg;
    store.SetDouble("ChartCenterX", s.chartCenterX);
    store.SetDouble("ChartCenterY", s.chartCenterY);
  }
  if (options.scale > 0) {
    s.chartScale = options.scale;
    store.SetDouble("ChartScale", s.chartScale);
  }
  if (options.sourceKind == "tcp") {
    s.posDev = 1;
    s.wifiHost = options.sourceHost;
    s.wifiPort = options.sourcePort;
  } else if (options.sourceKind == "serial") {
    s.posDev = 2;
    s.comDevice = options.serialDevice;
  }
  if (!options.sourceKind.empty()) {
    s.sourceForRun = true;
    const std::string source = options.sourceKind == "tcp"
                                   ? options.sourceHost + ":" + std::to_string(options.sourcePort)
                                   : options.serialDevice;
    std::printf("position source:      %s:%s\n", options.sourceKind.c_str(), QuoteControls(source).c_str());
    std::fflush(stdout);
  }
}

void DeleteOldProgram() {
  const std::string old = g_programFolder + kOldProgramName;
  if (FileExists(old)) (void)std::remove(old.c_str());
}

// --capture got no picture (why): says so; a check that asked for one must
// not take the end for a success, so the status is 1 unless it was worse.
int NoPicture(const std::string& path, const std::string& why, int status) {
  LogLine("cannot capture the window into " + path + ": " + why);
  return status != 0 ? status : 1;
}

// The display went away under the running program. It ends as a quit signal
// ends it, but without its window, which can no longer be reached: the view
// is stored, the services stop (the history recorder writes what waits), the
// lock is let go and the program exits with 0 (1 when --capture asked for a
// picture, which it can no longer take). No update is started again:
// it would find no display.
[[noreturn]] void EndWithoutDisplay() {
  RunningProgram& running = Running();
  if (running.dialog) {
    PrintWindowEnded("the display went away", running.dialog->tickCount());
    running.dialog->window().StoreView();
    DeleteOldProgram();
  } else {
    std::printf("display:              went away; the program ends\n");
    std::fflush(stdout);
  }
  if (running.instance && running.dialog) running.instance->Ending();
  if (running.instance && !running.dialog) running.instance->Failed();
  if (running.services) AppShutdown(*running.services);
  if (running.instance) running.instance->Release();
  std::exit(running.capturePath.empty() ? 0 : NoPicture(running.capturePath, "the display went away", 0));
}

// The program from start to end (RunPelorinApp); noPicture says why
// --capture wrote no picture, empty once it did.
int RunProgram(const AppOptions& options, std::string& noPicture) {
  InstallQuitSignals();
  // A failed start's message counts --quit-after from here.
  const int64_t failedStartEndMs = options.quitAfterMs >= 0 ? GetClock().SteadyMs() + options.quitAfterMs : -1;
  // The settings' default scheme, day, until they are loaded: the windows
  // before the main one (the screen-size question, a failed start's message)
  // draw their titles and glyphs in it.
  UI::SetColorScheme(0);
  SingleInstance instance;
  std::string why;
  const std::string home = SingleInstance::DefaultFolder();
  // No absolute home is named (a relative HOME or PELORIN_HOME, no HOME and
  // no user entry): refused before anything is made anywhere.
  if (home.empty()) {
    why = DataFolderRefusal();
    std::fprintf(stderr, "%s\n", InitFailedText().c_str());
    LogLine(why + "; nothing is written");
    ShowInitFailed(why, failedStartEndMs);
    return 1;
  }
  const SingleInstance::Outcome outcome = instance.Acquire(home, &why);
  std::string withoutLock;
  switch (outcome) {
    case SingleInstance::Outcome::kOwner: break;
    case SingleInstance::Outcome::kOtherRaised:
      // The user is handed over to the running program, whose window came
      // to the front: said, so that a start from a terminal or a launcher's
      // log does not end in silence.
      std::printf(
          "start:                another program runs on this home (%s) and was brought to the front; "
          "this start ends\n",
          QuoteControls(Excerpt(home, kLoggedPathBytes)).c_str());
      std::fflush(stdout);
      noPicture = "the main window never opened (another instance runs; its window was raised)";
      return 0;
    case SingleInstance::Outcome::kFailed:
    case SingleInstance::Outcome::kRefused:
      std::fprintf(stderr, "%s\n", InitFailedText().c_str());
      LogLine(why);
      ShowInitFailed(why, failedStartEndMs);
      return 1;
    case SingleInstance::Outcome::kUnavailable:
      // Said once the start-up below has run: a folder it cannot use is
      // said there, once, for both.
      withoutLock = why;
      break;
  }
  SettingsTargets& targets = ShellSettingsTargets();
  std::unique_ptr<ShellServices> services = RealShellServices(targets);
  std::string failure;
  if (!AppStartup(*services, Deployment().cloud, &failure, PrintStartupReport)) {
    std::fprintf(stderr, "%s (data folder %s)\n", InitFailedText().c_str(),
                 QuoteControls(Excerpt(DataFolder(), kLoggedPathBytes)).c_str());
    LogLine(failure);
    // Knocking starts wait for the lock, which goes before the message
    // waits for the user: the next start then tries (and says) for itself.
    instance.Failed();
    services->StopEngine();
    instance.Release();
    ShowInitFailed(failure, failedStartEndMs);
    return 1;
  }
  if (!withoutLock.empty()) LogLine("running without the single-instance lock: " + withoutLock);
  Running().capturePath = options.capturePath;
  Running().services = services.get();
  Running().instance = &instance;
  SetDisplayLostHandler(EndWithoutDisplay);
  // --quit-after ends the program also while the screen-size question waits;
  // the main window counts its own time.
  if (options.quitAfterMs >= 0) SetQuitDeadline(GetClock().SteadyMs() + options.quitAfterMs);
  const bool sized = EnsureScreenSize(SettingsStore());
  SetQuitDeadline(-1);
  bool windowOpened = false;
  if (sized && !QuitRequested()) {
    // The settings ask for the screen's size and the window for the
    // desktop's before it opens: one connection serves them all.
    const DisplaySession display;
    AppSettings::Instance().Load(targets, [&options](AppSettings& s) { ApplyRunOptions(options, s); });
    noPicture = RunMainDialog(options, *services, instance, windowOpened);
    DeleteOldProgram();
  } else {
    noPicture = "the main window never opened (the program ended at the screen-size question)";
  }
  SetDisplayLostHandler(nullptr);
  Running() = RunningProgram{};
  // A start from now on waits for this one's lock instead of handing over:
  // told that this start failed when its window never opened.
  if (windowOpened) {
    instance.Ending();
  } else {
    instance.Failed();
  }
  AppShutdown(*services);
  instance.Release();
  if (RestartRequested()) {
    const std::string program = g_programFolder + kProgramName;
    if (!SpawnProgram(program)) LogLine("cannot start " + program + " again");
  }
  return 0;
}

}  // namespace

void SetDeploymentStart(DeploymentStart start) { Deployment() = std::move(start); }

int RunPelorinApp(const AppOptions& options) {
  std::string noPicture = "the main window never opened";
  const int status = RunProgram(options, noPicture);
  if (options.capturePath.empty() || noPicture.empty()) return status;
  return NoPicture(options.capturePath, noPicture, status);
}

void RequestRestart() {
  gRestartRequested.store(true);
  RequestQuit();
}

bool RestartRequested() { return gRestartRequested.load(); }

bool ParseSourceOption(const std::string& text, AppOptions& options, std::string& why) {
  if (text.rfind("tcp:", 0) == 0) {
    const std::string rest = text.substr(4);
    const size_t colon = rest.rfind(':');
    // The same host and port the position server form takes.
    const int64_t port =
        colon == std::string::npos ? 0 : WholeNumberIn(rest.substr(colon + 1), Ranges::kTcpPort).value_or(0);
    ServerAddress source;
    std::string refusal;
    if (colon == std::string::npos || !TcpSourceRefusal(rest.substr(0, colon), port, source, refusal).empty()) {
      // Named as a refused address is: no password it may hold is repeated.
      why = "--source: " + QuotedForLog(text, "tcp:" + ValueForLog(rest)) + " is not tcp:HOST:PORT";
      return false;
    }
    options.sourceKind = "tcp";
    options.sourceHost = rest.substr(0, colon);
    options.sourcePort = static_cast<int32_t>(port);
    return true;
  }
  if (text.rfind("serial:", 0) == 0 && text.size() > 7) {
    options.sourceKind = "serial";
    options.serialDevice = text.substr(7);
    return true;
  }
  why = "--source: \"" + text + "\" is not tcp:HOST:PORT or serial:DEVICE";
  return false;
}

bool ParseCenterOption(const std::string& text, AppOptions& options, std::string& why) {
  const size_t comma = text.find(',');
  const std::optional<double> lat =
      comma == std::string::npos ? std::nullopt : ArgParser::ToReal(text.substr(0, comma), -85, 85);
  const std::optional<double> lon =
      comma == std::string::npos
          ? std::nullopt
          : ArgParser::ToReal(text.substr(comma + 1), Ranges::kLongitudeDeg.min, Ranges::kLongitudeDeg.max);
  if (!lat || !lon) {
    why = "--center: \"" + text + "\" is not LAT,LON within +/-85 and +/-180 degrees";
    return false;
  }
  options.hasCenter = true;
  options.centerLatDeg = *lat;
  options.centerLonDeg = *lon;
  return true;
}

void SetScreenSizeDialog(std::function<bool(KvTable& store)> dialog) { ScreenSizeDialog() = std::move(dialog); }

bool ScreenSizeUnknown(const KvTable& store) {
  if (!store.IsOpen()) return false;
  return std::fabs(double(store.GetFloat("ScreenSize"))) <= kScreenSizeZero;
}

bool EnsureScreenSize(KvTable& store) {
  if (!ScreenSizeUnknown(store) || !ScreenSizeDialog()) return true;
  return ScreenSizeDialog()(store);
}

bool SpawnProgram(const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace Velmar
