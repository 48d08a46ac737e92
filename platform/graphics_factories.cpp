#include "platform/graphics_factories.h"

#include <pango/pangocairo.h>

namespace Velmar {

GraphicsFactories::~GraphicsFactories() {
  if (textContext) g_object_unref(textContext);
  if (fontMap) g_object_unref(fontMap);
}

GraphicsFactories& GetGraphicsFactories() {
  thread_local GraphicsFactories factories;
  return factories;
}

PangoContext* EnsureTextContext() {
  GraphicsFactories& f = GetGraphicsFactories();
  if (f.textContext) return f.textContext;
  if (!f.fontMap) f.fontMap = pango_cairo_font_map_new();
  if (!f.fontMap) return nullptr;
  PangoContext* context = pango_font_map_create_context(f.fontMap);
  if (!context) return nullptr;
  // Text is measured in canvas units whatever the transform it is drawn with:
  // no hinting of outlines or metrics, unrounded glyph positions.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  f.textContext = context;
  return context;
}

}  // namespace Velmar

// Fontconfig keeps parts of the configuration it parses once per process out
// of reach of its own globals; the leak checker of sanitizer builds is told
// to ignore that library so that it still reports our own leaks.
#if defined(__SANITIZE_ADDRESS__)
#define PELORIN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORIN_LEAK_CHECKED 1
#endif
#endif
#if defined(PELORIN_LEAK_CHECKED)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
