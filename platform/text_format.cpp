/*
 * Lays out text with Pango and keeps the results for reuse. Create prepares the font on a borrowed
 * Pango context; LayoutFor then answers from the last result, from the map of kept layouts, or by
 * having NewLayout build one. Measure takes the same path, so a later draw of the same text and
 * box finds its layout ready. The map owns the layouts and layout_ merely points at one of them,
 * so both are always reset together.
 */
#include "platform/text_format.h"

#include <cmath>
#include <string>

#include <pango/pangocairo.h>

#include "core/string_constants.h"
#include "core/text_util.h"
#include "platform/graphics_factories.h"

namespace Velmar {
namespace {

// Widths beyond this many canvas units are taken as this many, so that the
// layout's fixed-point units never overflow.
constexpr float kMaxBoxUnits = 1.0e6f;
// Keeps the size within int once scaled: 1.0e5 * 1024 is about 1.0e8.
constexpr float kMaxFontSize = 1.0e5f;

// Builds the comma-separated list that Pango tries in order, for example "DejaVu Sans Mono,Noto
// Sans CJK SC".
std::string InstalledFamilies(std::u16string_view family) {
  std::string name;
  if (family == Str::kFontConsolas) {
    name = "DejaVu Sans Mono";
  } else if (family == Str::kFontArialNarrow) {
    name = "Liberation Sans Narrow";
  } else {
    name = ToNarrow(family);
  }
  // Named fonts carry no Chinese; put the CJK family right behind them so
  // that mixed texts pick it before any other fallback.
  name += ",Noto Sans CJK SC";
  return name;
}

// NaN, infinite and negative sizes become 0, while 2.5e6 becomes 1.0e6. Besides the overflow, this
// keeps NaN out of LayoutKey, where it would break the map's ordering.
float BoxUnits(float v) {
  if (!std::isfinite(v) || v < 0) return 0;
  return v > kMaxBoxUnits ? kMaxBoxUnits : v;
}

// The cast comes before the division to keep the fraction: 1536 gives 1.5, not 1.
float FromPango(int v) { return static_cast<float>(v) / PANGO_SCALE; }

}  // namespace

std::unique_ptr<TextFormat> TextFormat::Create(std::u16string_view family, float size, bool bold, bool italic) {
  // The finite test is needed for NaN, which passes both comparisons.
  if (!std::isfinite(size) || size <= 0 || size > kMaxFontSize) return nullptr;
  PangoContext* context = EnsureTextContext();
  if (!context) return nullptr;
  std::unique_ptr<TextFormat> format(new TextFormat());
  format->font_ = pango_font_description_new();
  const std::string families = InstalledFamilies(family);
  pango_font_description_set_family(format->font_, families.c_str());
  pango_font_description_set_weight(format->font_, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(format->font_, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(format->font_, PANGO_STRETCH_NORMAL);
  // An absolute size is in device units rather than points, so no resolution scaling is applied to
  // it.
  pango_font_description_set_absolute_size(format->font_, double(size) * PANGO_SCALE);
  format->context_ = context;
  return format;
}

TextFormat::~TextFormat() {
  DropKeptLayouts();
  if (font_) pango_font_description_free(font_);
}

// LayoutKey holds only text and box, not the settings, so layouts made under the old settings
// would still be found if they stayed in the map.
void TextFormat::Invalidate() {
  laidOut_ = false;
  DropKeptLayouts();
}

// Releases the format's reference to every layout. A pointer obtained from LayoutFor must not be
// used after this unless the caller holds a reference of its own.
void TextFormat::DropKeptLayouts() {
  for (auto& [key, kept] : kept_) g_object_unref(kept.layout);
  kept_.clear();
  layout_ = nullptr;
  laidOut_ = false;
}

void TextFormat::SetWordWrapping(bool wrap) {
  if (wrap_ != wrap) Invalidate();
  wrap_ = wrap;
}

void TextFormat::SetEllipsisTrimming(bool on) {
  if (ellipsis_ != on) Invalidate();
  ellipsis_ = on;
}

void TextFormat::SetTextAlignment(TextAlignment alignment) {
  if (align_ != alignment) Invalidate();
  align_ = alignment;
}

void TextFormat::SetParagraphAlignment(ParagraphAlignment alignment) {
  if (paragraph_ != alignment) Invalidate();
  paragraph_ = alignment;
}

bool TextFormat::NewLayout(std::string_view utf8, float maxWidth, float maxHeight, KeptLayout& out) {
  PangoLayout* layout = pango_layout_new(context_);
  if (!layout) return false;
  pango_layout_set_font_description(layout, font_);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // The narrowing to int relies on the size check in LayoutFor.
  pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
  // Without wrapping or trimming the layout has no width of its own: lines are
  // aligned against each other and the block is placed in the box below.
  const bool boxed = wrap_ || ellipsis_;
  pango_layout_set_width(layout, boxed ? pango_units_from_double(maxWidth) : -1);
  pango_layout_set_ellipsize(layout, ellipsis_ ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  pango_layout_set_alignment(layout, align_ == TextAlignment::kCenter     ? PANGO_ALIGN_CENTER
                                     : align_ == TextAlignment::kTrailing ? PANGO_ALIGN_RIGHT
                                                                          : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  // Logical extents cover the full line height, not just the inked pixels, so labels with and
  // without descenders line up alike.
  pango_layout_get_extents(layout, nullptr, &logical);
  const float width = FromPango(logical.width);
  const float height = FromPango(logical.height);

  // A boxed layout was already aligned by Pango within its width; an offset here would shift it
  // twice. Unboxed, a text 80 wide in a box of 200 gets 120 trailing or 60 centred, and in a box
  // of 50 a negative offset, overhanging the box.
  float offsetX = 0;
  if (!boxed) {
    if (align_ == TextAlignment::kTrailing) offsetX = maxWidth - width;
    if (align_ == TextAlignment::kCenter) offsetX = (maxWidth - width) * 0.5f;
  }
  // Pango is given no box height, so vertical placement is done here for boxed and unboxed layouts
  // alike.
  float offsetY = 0;
  if (paragraph_ == ParagraphAlignment::kFar) offsetY = maxHeight - height;
  if (paragraph_ == ParagraphAlignment::kCenter) offsetY = (maxHeight - height) * 0.5f;
  out.layout = layout;
  out.dx = offsetX;
  out.dy = offsetY;
  // logical.x holds the shift Pango made inside a boxed width, so the sum is right in both cases.
  out.metrics = TextMetrics{offsetX + FromPango(logical.x), offsetY + FromPango(logical.y), width, height, maxWidth};
  return true;
}

PangoLayout* TextFormat::LayoutFor(std::string_view utf8, float maxWidth, float maxHeight, float& dx, float& dy) {
  maxWidth = BoxUnits(maxWidth);
  maxHeight = BoxUnits(maxHeight);
  // Repeating the last request skips both the key's string copy and the map search.
  if (laidOut_ && boxWidth_ == maxWidth && boxHeight_ == maxHeight && text_ == utf8) {
    dx = dx_;
    dy = dy_;
    return layout_;
  }
  laidOut_ = false;
  if (utf8.size() > size_t(INT32_MAX) || !g_utf8_validate(utf8.data(), gssize(utf8.size()), nullptr)) return nullptr;
  LayoutKey key{std::string(utf8), maxWidth, maxHeight};
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    // A full map is emptied outright rather than trimmed. This must come before NewLayout and
    // emplace, or the new entry would be dropped too.
    if (kept_.size() >= kKeptLayouts) DropKeptLayouts();
    KeptLayout made;
    if (!NewLayout(utf8, maxWidth, maxHeight, made)) return nullptr;
    it = kept_.emplace(std::move(key), made).first;
  }
  const KeptLayout& kept = it->second;
  layout_ = kept.layout;
  text_.assign(utf8);
  boxWidth_ = maxWidth;
  boxHeight_ = maxHeight;
  dx_ = kept.dx;
  dy_ = kept.dy;
  metrics_ = kept.metrics;
  laidOut_ = true;
  dx = dx_;
  dy = dy_;
  return layout_;
}

// metrics_ describes the latest successful layout, so it is read only after LayoutFor succeeds;
// its left and top already include the offsets ignored here.
TextMetrics TextFormat::Measure(std::string_view utf8, float maxWidth, float maxHeight) {
  float dx = 0, dy = 0;
  if (!LayoutFor(utf8, maxWidth, maxHeight, dx, dy)) return TextMetrics{};
  return metrics_;
}

}  // namespace Velmar
