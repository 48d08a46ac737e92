#pragma once

struct _PangoFontMap;
struct _PangoContext;

namespace Velmar {

// The calling thread's text-layout objects: a font map and a context with the
// program's font options. Users create a missing field on first use (and give
// up the current operation when that fails); the record releases both when
// its thread ends. Drawing and images need no other per-thread objects.
struct GraphicsFactories {
  _PangoFontMap* fontMap = nullptr;
  _PangoContext* textContext = nullptr;

  GraphicsFactories() = default;
  ~GraphicsFactories();
  GraphicsFactories(const GraphicsFactories&) = delete;
  GraphicsFactories& operator=(const GraphicsFactories&) = delete;
};

// Returns the calling thread's record; the same one on every call in a thread.
GraphicsFactories& GetGraphicsFactories();

// Returns the thread's text context, creating it and its font map when
// missing; null when they cannot be made.
_PangoContext* EnsureTextContext();

}  // namespace Velmar
