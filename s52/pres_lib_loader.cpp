#include "s52/pres_lib_loader.h"

#include <memory>
#include <string>

#include "core/engine_state.h"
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

enum class Source { kLoaded, kNowhere, kFailed };

// Reads one file through `read` from the compiled-in resource, else from the
// loose file found upwards from the program folder.
template <typename ReadFn>
Source LoadFromResourceOrFile(std::u16string_view resourceName, const char* fileName, ReadFn read) {
  // Only the executable carries resources here, so a named resource module is
  // never loaded and the search always falls back to the executable's own.
  ResourceView view;
  if (LoadModuleResource(u"", resourceName, kResourceType, view)) {
    MemReader reader(view.data, view.size);
    return read(reader) ? Source::kLoaded : Source::kFailed;
  }
  std::string folder;
  if (!FindUpwards(fileName, folder)) return Source::kNowhere;
  FileReader file;
  if (!file.Open(folder + fileName, "rb")) return Source::kFailed;
  const bool ok = read(file);
  file.Close();
  return ok ? Source::kLoaded : Source::kFailed;
}

}  // namespace

void InitPresentationLibrary() {
  LoaderState& state = State();
  if (state.loaded) return;

  state.library = std::make_unique<PresLib>();
  const Source lib = LoadFromResourceOrFile(u"IDR_VELMAR_PSLB", "velmar.pslb",
                                            [&](IReader& r) { return state.library->Read(&r); });
  if (lib != Source::kLoaded) {
    ShutdownPresentationLibrary();
    return;
  }
  state.dictionary = std::make_unique<S57Dictionary>();
  const Source dict = LoadFromResourceOrFile(u"IDR_VELMAR_DICT", "velmar.dict",
                                             [&](IReader& r) { return state.dictionary->Read(&r); });
  if (dict != Source::kLoaded) {
    ShutdownPresentationLibrary();
    return;
  }

  state.painter = std::make_unique<S52Painter>();
  if (!PrepareSymbolPainter(*state.painter)) {
    ShutdownPresentationLibrary();
    return;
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
