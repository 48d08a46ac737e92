#pragma once

#include <string>

namespace Velmar {

class PresLib;
class S52Painter;
class S57Dictionary;
struct LabelPainter;

// The one-time loader of the presentation library and the object dictionary.
// It looks for them among the program's compiled-in resources (type
// "VELMAR_RES", names "IDR_VELMAR_PSLB" and "IDR_VELMAR_DICT"), else as the
// files "velmar.pslb" and "velmar.dict" in the program folder or one of its
// first four ancestors, and makes the global symbology painter and the default
// label painter. A failed load leaves nothing loaded; the program goes on
// without a symbol set. Loading and unloading run on the start-up thread while
// no other thread draws; between the two everything here is only read.

// Loads everything once; a second call after a successful load does nothing
// and returns true. On failure returns false with the reason in error (which
// file, where it was looked for, what went wrong), for the program to print.
// REQUIRES: the engine start-up stored the colour adjusters before.
bool InitPresentationLibrary(std::string& error);
// The same for callers that only ask PresentationLibraryLoaded() afterwards.
void InitPresentationLibrary();

// Frees the global painter, the default label painter, the dictionary and the
// library; safe when nothing is loaded.
// REQUIRES: no render or worker thread uses them any more.
void ShutdownPresentationLibrary();

// True after a successful load.
bool PresentationLibraryLoaded();

// The process-wide instances; null when not loaded.
const PresLib* LoadedPresLib();
const S57Dictionary* LoadedDictionary();
// The global symbology painter, which the chart render thread uses.
S52Painter* GlobalSymbolPainter();
LabelPainter* DefaultLabelPainter();

// Drops the global painter's cached pictures and compiled line styles, so that
// the next draw renders them anew. Run by a display-settings change while the
// render thread is paused.
void ClearSharedSymbolCaches();

}  // namespace Velmar
