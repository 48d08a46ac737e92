// The program's entry point. For now it performs the core start-up in its data
// folder and reports where; it grows as the subsystems arrive.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/arg_parser.h"
#include "core/device_id.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"

namespace {

constexpr const char kHelp[] = R"(usage: pelorin [--help] [--version]

Starts the program in its data folder: $PELORIN_HOME when set, else
$XDG_DATA_HOME/pelorin (data) and $XDG_CONFIG_HOME/pelorin (configuration).
)";

// Makes a folder the program writes into; returns why it cannot, naming the
// folder, or an empty text when it exists afterwards.
std::string MakeFolder(const std::string& path) {
  errno = 0;
  if (Velmar::EnsureDirectory(path, false)) return std::string();
  // A file in the way leaves errno unset, or makes it "exists".
  const int error = errno != 0 && errno != EEXIST ? errno : ENOTDIR;
  return "cannot create " + path + ": " + std::strerror(error);
}

// Returns an empty text when the start-up succeeded, else which step failed,
// on which path, and why.
std::string CoreStartup() {
  // Numbers in stored values and files use '.' whatever the user's locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
  // A peer closing a socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  Velmar::g_programFolder = Velmar::ModuleDirUtf8("");
  const std::string dataFolder = Velmar::DataFolder();
  if (dataFolder.empty()) return "no data folder";
  for (const std::string& folder : {dataFolder, Velmar::ConfigFolder()}) {
    if (std::string failure = MakeFolder(folder); !failure.empty()) return failure;
  }
  Velmar::SetEngineBaseFolder(dataFolder);
  Velmar::SetEngineDeviceId(Velmar::MakeDeviceId());
  for (const char* sub : {"data", "hisdb", "userdb"}) {
    if (std::string failure = MakeFolder(dataFolder + sub); !failure.empty()) return failure;
  }
  if (!Velmar::OpenSettingsStore()) {
    return "cannot open the settings store " + Velmar::ConfigFolder() + ".velmar.cfg";
  }

  // Dusk and night colours are brightened for the dimmed display; the program
  // goes on without a presentation library when none is found.
  Velmar::SetColourAdjusters({{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}});
  Velmar::InitPresentationLibrary();
  return std::string();
}

void CoreShutdown() {
  Velmar::ShutdownPresentationLibrary();
  Velmar::CloseSettingsStore();
}

}  // namespace

int main(int argc, char** argv) {
  bool version = false;
  Velmar::ArgParser args("pelorin", kHelp);
  args.AddFlag("--version", &version);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::printf("Pelorin %s\n", PELORIN_VERSION);
  if (version) return 0;
  if (const std::string failure = CoreStartup(); !failure.empty()) {
    std::fprintf(stderr, "%s (data folder %s, configuration folder %s)\npelorin: %s\n",
                 Velmar::ToNarrow(Velmar::Str::kAppInitFailed).c_str(), Velmar::DataFolder().c_str(),
                 Velmar::ConfigFolder().c_str(), failure.c_str());
    return 1;
  }
  std::printf("program folder:       %s\n", Velmar::g_programFolder.c_str());
  std::printf("data folder:          %s\n", Velmar::EngineBaseFolder().c_str());
  std::printf("configuration folder: %s\n", Velmar::ConfigFolder().c_str());
  std::printf("settings store:       %s.velmar.cfg (%lld settings)\n", Velmar::ConfigFolder().c_str(),
              static_cast<long long>(Velmar::SettingsStore().Count()));
  std::printf("device identifier:    %s\n", Velmar::EngineDeviceId().c_str());
  if (const Velmar::PresLib* lib = Velmar::LoadedPresLib()) {
    std::printf("presentation library: %d colours, %d symbols, %d line styles, %d patterns\n",
                static_cast<int>(lib->colors.names.size()), lib->symbols.size(), lib->linestyles.size(),
                lib->patterns.size());
  } else {
    std::printf("presentation library: not found\n");
  }
  if (const Velmar::S57Dictionary* dict = Velmar::LoadedDictionary()) {
    std::printf("object dictionary:    %d classes, %d attributes\n", static_cast<int>(dict->classes.size()),
                static_cast<int>(dict->attributes.size()));
  } else {
    std::printf("object dictionary:    not found\n");
  }
  CoreShutdown();
  return 0;
}
