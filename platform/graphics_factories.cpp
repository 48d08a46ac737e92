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
