// The program's entry point. For now it performs the core start-up in its data
// folder and reports where; it grows as the subsystems arrive.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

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

// Returns false when a folder the program writes into cannot be made or the
// settings store cannot be used; storeNote receives what the store has to tell
// the user (why it failed, or that a damaged file was replaced).
bool CoreStartup(std::string& storeNote) {
  // Numbers in stored values and files use '.' whatever the user's locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
  // A peer closing a socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  Velmar::g_programFolder = Velmar::ModuleDirUtf8("");
  const std::string dataFolder = Velmar::DataFolder();
  if (dataFolder.empty()) return false;
  Velmar::SetEngineBaseFolder(dataFolder);
  Velmar::SetEngineDeviceId(Velmar::MakeDeviceId());
  for (const char* sub : {"data", "hisdb", "userdb"}) {
    if (!Velmar::EnsureDirectory(dataFolder + sub, false)) return false;
  }
  const Velmar::SettingsOpenResult store = Velmar::OpenSettingsStore();
  storeNote = store.note;
  if (!store.opened) return false;

  // Dusk and night colours are brightened for the dimmed display; the program
  // goes on without a presentation library when none is found.
  Velmar::SetColourAdjusters({{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}});
  Velmar::InitPresentationLibrary();
  return true;
}

void CoreShutdown() {
  Velmar::ShutdownPresentationLibrary();
  Velmar::CloseSettingsStore();
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("Pelorin %s\n", PELORIN_VERSION);
  std::string storeNote;
  if (!CoreStartup(storeNote)) {
    std::fprintf(stderr, "%s (data folder %s, configuration folder %s)\n",
                 Velmar::ToNarrow(Velmar::Str::kAppInitFailed).c_str(), Velmar::DataFolder().c_str(),
                 Velmar::ConfigFolder().c_str());
    if (!storeNote.empty()) std::fprintf(stderr, "%s\n", storeNote.c_str());
    return 1;
  }
  if (!storeNote.empty()) std::printf("%s\n", storeNote.c_str());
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
