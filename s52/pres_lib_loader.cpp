#include "s52/pres_lib_loader.h"

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine_state.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "s52/s57_dictionary.h"
#include "s52/well_known_symbols.h"

namespace Velmar {
namespace {

constexpr std::u16string_view kResourceType = u"VELMAR_RES";

// Written only by the loader and the shutdown, while no other thread draws.
struct LoaderState {
  std::unique_ptr<PresLib> library;
  std::unique_ptr<S57Dictionary> dictionary;
  std::unique_ptr<S52Painter> painter;
  std::unique_ptr<LabelPainter> labelPainter;
  bool loaded = false;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

// Reads one file through `read` from the compiled-in resource, else from the
// loose file found upwards from the program folder, refused unread when it
// is not a regular file or holds more than maxBytes. Returns false with the
// reason in error.
template <typename ReadFn>
bool LoadFromResourceOrFile(std::u16string_view resourceName, const char* fileName, uint64_t maxBytes, ReadFn read,
                            std::string& error) {
  // Only the executable carries resources here, so a named resource module is
  // never loaded and the search always falls back to the executable's own.
  ResourceView view;
  if (LoadModuleResource(u"", resourceName, kResourceType, view)) {
    MemReader reader(view.data, view.size);
    if (read(reader)) return true;
    error = std::string(fileName) + ": the compiled-in copy is damaged or of another version";
    return false;
  }
  std::string folder;
  if (!FindUpwards(fileName, folder)) {
    error = std::string(fileName) + ": not compiled in, and not found in the program folder or above it";
    return false;
  }
  const std::string path = folder + fileName;
  FileReader file;
  std::string why;
  if (!file.Open(path, maxBytes, why)) {
    error = path + ": cannot be read: " + why;
    return false;
  }
  const bool ok = read(file);
  file.Close();
  if (!ok) error = path + ": damaged or of another version";
  return ok;
}

// Loads the library and the dictionary and prepares the painter.
bool LoadAll(LoaderState& state, std::string& error) {
  state.library = std::make_unique<PresLib>();
  if (!LoadFromResourceOrFile(
          u"IDR_VELMAR_PSLB", "velmar.pslb", kMaxPresLibBytes, [&](IReader& r) { return state.library->Read(&r); },
          error)) {
    return false;
  }
  state.dictionary = std::make_unique<S57Dictionary>();
  if (!LoadFromResourceOrFile(
          u"IDR_VELMAR_DICT", "velmar.dict", kMaxDictionaryBytes,
          [&](IReader& r) { return state.dictionary->Read(&r); }, error)) {
    return false;
  }
  state.painter = std::make_unique<S52Painter>();
  if (!PrepareSymbolPainter(*state.painter)) {
    error = "the symbology painter cannot be prepared from the presentation library";
    return false;
  }
  return true;
}

}  // namespace

void InitPresentationLibrary() {
  std::string ignored;
  InitPresentationLibrary(ignored);
}

bool InitPresentationLibrary(std::string& error) {
  error.clear();
  LoaderState& state = State();
  if (state.loaded) return true;
  if (!LoadAll(state, error)) {
    ShutdownPresentationLibrary();
    return false;
  }

  auto label = std::make_unique<LabelPainter>();
  label->canvas = nullptr;
  label->fontFamily.clear();
  label->fontSize = 12;
  label->italic = false;
  label->bold = false;
  label->textColor = Color(0, 0, 0, 255);
  label->halo = false;
  label->haloColor = Color(0, 0, 0, 0);
  label->scale = 0.2f;
  label->SetScale(DisplayScale());
  state.labelPainter = std::move(label);

  ResolveWellKnownSymbols(GlobalDisplaySettings());
  state.loaded = true;
  return true;
}

void ShutdownPresentationLibrary() {
  LoaderState& state = State();
  state.painter.reset();
  state.labelPainter.reset();
  state.dictionary.reset();
  state.library.reset();
  state.loaded = false;
}

bool PresentationLibraryLoaded() { return State().loaded; }

const PresLib* LoadedPresLib() { return State().library.get(); }
const S57Dictionary* LoadedDictionary() { return State().dictionary.get(); }
S52Painter* GlobalSymbolPainter() { return State().painter.get(); }
LabelPainter* DefaultLabelPainter() { return State().labelPainter.get(); }

void ClearSharedSymbolCaches() {
  if (S52Painter* painter = GlobalSymbolPainter()) painter->ClearCaches();
}

}  // namespace Velmar
