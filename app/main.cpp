// The program's entry point. For now it starts the chart engine in its data
// folder, reports where, and stops it again; it grows as the subsystems arrive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/arg_parser.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"
#include "view/engine.h"

namespace {

constexpr const char kHelp[] = R"(usage: pelorin [--help] [--version]

Starts the program in its data folder: $PELORIN_HOME when set, else
$XDG_DATA_HOME/pelorin.
)";

constexpr std::string_view kAppId = "Velmar.Pilot";

// Returns an empty text when the start-up succeeded, else which step failed,
// on which path, and why.
std::string CoreStartup() {
  // Dusk and night colours are brightened for the dimmed display; the program
  // goes on without a presentation library when none is found.
  const Velmar::ColourAdjusterMap adjusters{{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}};
  std::string failure;
  if (!Velmar::EngineStartup(kAppId, "", u"", adjusters, &failure)) return failure;
  // The program's own folders below the engine's data folder.
  for (const char* sub : {"hisdb", "userdb"}) {
    const std::string folder = Velmar::EngineAppDir() + "data/" + sub;
    errno = 0;
    if (!Velmar::EnsureDirectory(folder, false)) {
      const int error = errno != 0 && errno != EEXIST ? errno : ENOTDIR;
      return "cannot create " + folder + ": " + std::strerror(error);
    }
  }
  return std::string();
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
    std::fprintf(stderr, "%s (data folder %s)\npelorin: %s\n", Velmar::ToNarrow(Velmar::Str::kAppInitFailed).c_str(),
                 Velmar::DataFolder().c_str(), failure.c_str());
    Velmar::EngineShutdown();
    return 1;
  }
  if (const std::string& note = Velmar::EngineStartupNote(); !note.empty()) std::printf("%s\n", note.c_str());
  std::printf("program folder:       %s\n", Velmar::g_programFolder.c_str());
  std::printf("application folder:   %s\n", Velmar::EngineAppDir().c_str());
  std::printf("settings store:       %s.velmar.cfg (%lld settings)\n", Velmar::EngineAppDir().c_str(),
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
  Velmar::EngineTick();
  Velmar::EngineShutdown();
  return 0;
}
