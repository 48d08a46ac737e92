/*
 * Draws a symbology library as picture pages laid out in a fixed grid, and single items as cropped
 * pictures. WriteAll walks palettes, sections and pages, has RenderPage fill an Image for each,
 * and stops at the first page that cannot be drawn or saved. The helpers at the top map a section
 * to its grid, item list and names, so page counting and page drawing work from the same figures.
 * RenderPage and RenderItem each set up their own S52Painter from the library and pixel size, so
 * no painter state carries over between calls.
 */
#include "tools/s52_contact_sheet/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/geo_types.h"
#include "core/text_util.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "s52/symbol_lib.h"
#include "s52/symbol_stroke.h"

namespace Velmar {

namespace {

constexpr int32_t kTitleHeight = 50;
constexpr float kLabelFontSize = 11;
constexpr float kTitleFontSize = 16;
constexpr const char16_t* kFontFamily = u"DejaVu Sans";

struct Layout {
  int32_t columns;
  int32_t rows;
  int32_t cellWidth;
  int32_t cellHeight;
};

// Each grid must fit under the title band: symbols take 12 x 150 = 1800 pixels across and 50 + 10
// x 120 = 1250 down, patterns 50 + 4 x 310 = 1290 of the 1300 available. Enlarging a cell means
// lowering the column or row count.
Layout LayoutOf(ContactSheet::Section section) {
  switch (section) {
    case ContactSheet::Section::kSymbols: return {12, 10, 150, 120};
    case ContactSheet::Section::kLineStyles: return {3, 9, 600, 130};
    case ContactSheet::Section::kPatterns: return {4, 4, 450, 310};
  }
  return {1, 1, ContactSheet::kPageWidth, ContactSheet::kPageHeight};
}

const Symbols& ItemsOf(const PresLib& lib, ContactSheet::Section section) {
  switch (section) {
    case ContactSheet::Section::kLineStyles: return lib.linestyles;
    case ContactSheet::Section::kPatterns: return lib.patterns;
    case ContactSheet::Section::kSymbols: break;
  }
  return lib.symbols;
}

// These words go into the PNG file names as well as error messages, so changing one renames the
// output; the wording drawn on the page comes from SectionTitle.
const char* SectionName(ContactSheet::Section section) {
  switch (section) {
    case ContactSheet::Section::kLineStyles: return "linestyles";
    case ContactSheet::Section::kPatterns: return "patterns";
    case ContactSheet::Section::kSymbols: break;
  }
  return "symbols";
}

const char* SectionTitle(ContactSheet::Section section) {
  switch (section) {
    case ContactSheet::Section::kLineStyles: return "complex line styles";
    case ContactSheet::Section::kPatterns: return "area patterns";
    case ContactSheet::Section::kSymbols: break;
  }
  return "point symbols";
}

// True when a drawing puts no pixel down (paths without a pen and with an
// invisible brush).
bool DrawsNothing(const Symbol& item) {
  // A stroke that is not a path counts as drawing something, and the type test must come before
  // the cast to SkPath. An item with no strokes at all draws nothing.
  for (const auto& stroke : item.strokes) {
    if (stroke->type != Stroke::kPath) return false;
    const auto& path = static_cast<const SkPath&>(*stroke);
    if (path.pen || (path.brush && path.brush->alpha != 0)) return false;
  }
  return true;
}

Color PaletteColour(const ColorTable& table, const char* name, const Color& fallback) {
  const Color* c = table.Find(name);
  return c != nullptr ? *c : fallback;
}

}  // namespace

ContactSheet::ContactSheet(const PresLib& lib, float pixelSizeMm) : lib_(lib), pixelSizeMm_(pixelSizeMm) {}

std::string ContactSheet::PaletteName(uint8_t palette) {
  switch (palette) {
    case 0: return "day";
    case 1: return "dusk";
    case 2: return "night";
    default: return "palette" + std::to_string(palette);
  }
}

int32_t ContactSheet::PageCount(Section section) const {
  const Layout layout = LayoutOf(section);
  const int32_t perPage = layout.columns * layout.rows;
  // Rounds up: 121 symbols at 120 to a page give (121 + 119) / 120 = 2 pages. An empty section
  // gives 0, so RenderPage refuses even its page 0.
  return (ItemsOf(lib_, section).size() + perPage - 1) / perPage;
}

bool ContactSheet::RenderPage(Section section, int32_t page, uint8_t palette, Image& image) {
  const ColorTable* table = lib_.colors.Table(palette);
  if (table == nullptr || page < 0 || page >= PageCount(section)) return false;
  if (!image.Create(kPageWidth, kPageHeight)) return false;
  Canvas canvas;
  if (!canvas.BeginImage(image)) return false;
  CanvasDrawScope scope(&canvas);
  canvas.BeginDraw();

  // The chart's deep-water colour behind everything, and label inks that
  // stand out from it.
  const Color background = PaletteColour(*table, "DEPDW", Color(255, 255, 255, 255));
  // Light means that the three channels average above 128, that is, sum to more than 384. The inks
  // below are then dark, otherwise pale.
  const bool light = background.r + background.g + background.b > 3 * 128;
  const Color ink = light ? Color(20, 20, 20, 255) : Color(200, 200, 200, 255);
  const Color faint = light ? Color(150, 150, 150, 255) : Color(90, 90, 90, 255);
  canvas.Clear(background);

  const Symbols& items = ItemsOf(lib_, section);
  const Layout layout = LayoutOf(section);
  const int32_t perPage = layout.columns * layout.rows;
  const int32_t first = page * perPage;
  // The last page may be partly filled: with 130 symbols, page 1 runs from index 120 up to but not
  // including 130.
  const int32_t last = std::min(items.size(), first + perPage);

  char title[256];
  std::snprintf(title, sizeof(title), "%s %d to %d of %d, %s palette, %.2f mm per pixel%s", SectionTitle(section),
                first + 1, last, items.size(), PaletteName(palette).c_str(), pixelSizeMm_,
                section == Section::kLineStyles ? "" : "   (* no drawing)");
  canvas.SetFont(kFontFamily, kTitleFontSize, false, true);
  canvas.SetTextColor(ink);
  canvas.SetTextAlign(Canvas::kAlignLeft);
  canvas.SetTextVAlign(Canvas::kAlignMiddle);
  canvas.DrawTextInRect(12, 0, kPageWidth - 24, kTitleHeight, ToWide(title));

  S52Painter painter;
  painter.library = &lib_;
  painter.pixelSize = pixelSizeMm_;
  painter.symbolScale = 1.0f;
  painter.UpdateDashMetrics();
  painter.SelectPalette(palette);
  // SelectPalette's outcome is read from colorTable, which has to be set before any item is drawn.
  if (painter.colorTable == nullptr) return false;
  painter.Begin(&canvas);

  for (int32_t index = first; index < last; ++index) {
    const Symbol* item = items.At(index);
    // A missing item leaves its cell blank; the others keep their places because the slot comes
    // from the index.
    if (item == nullptr) continue;
    const int32_t slot = index - first;
    const int32_t x = (slot % layout.columns) * layout.cellWidth;
    // Cells fill row by row below the title. Slot 13 of a symbol page is column 1, row 1, so x =
    // 150 and y = 50 + 120 = 170.
    const int32_t y = kTitleHeight + (slot / layout.columns) * layout.cellHeight;
    const int32_t w = layout.cellWidth;
    const int32_t h = layout.cellHeight;
    const bool empty = DrawsNothing(*item);

    canvas.Save();
    // Keeps a large drawing from running into neighbouring cells or into the 20 pixels at the
    // bottom of the cell, which hold the label.
    canvas.ClipRect(
        RectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h - 20)});
    switch (section) {
      case Section::kSymbols: {
        // The drawing, not the pivot, is centred: a pivot may lie far from
        // what the symbol draws.
        int32_t px = x + w / 2;
        int32_t py = y + (h - 20) / 2;
        ShortRect drawn;
        // The bounds are relative to the pivot, so taking away their middle centres the drawing.
        // If they run from 10 to 30 across, the pivot moves 20 pixels left of the cell's centre.
        // Without bounds the pivot itself stays in the centre.
        if (painter.GetSymbolBounds(index, 0, drawn, false)) {
          px -= (drawn.left + drawn.right) / 2;
          py -= (drawn.top + drawn.bottom) / 2;
        }
        canvas.SetStrokeWidth(1);
        canvas.SetStrokeColor(faint);
        // The cross spans 13 pixels, from 6 before the pivot to 6 after it; the half-pixel offset
        // runs each arm through the middle of the pivot's pixel row or column. It is drawn first
        // so that the symbol lies over it.
        canvas.DrawLine(px - 6.0f, py + 0.5f, px + 7.0f, py + 0.5f);
        canvas.DrawLine(px + 0.5f, py - 6.0f, px + 0.5f, py + 7.0f);
        painter.DrawSymbol(index, px, py, 0);
        break;
      }
      case Section::kLineStyles: {
        // The two middle points are fixed offsets chosen within the 600-pixel cell, giving level,
        // sloping and level stretches. A much narrower cell would put them outside it.
        IntPoint line[] = {{x + 20, y + 35}, {x + 300, y + 35}, {x + 420, y + 85}, {x + w - 20, y + 85}};
        painter.DrawComplexLine(line, 4, index);
        break;
      }
      case Section::kPatterns: {
        IntPoint box[] = {
            {x + 10, y + 10}, {x + w - 10, y + 10}, {x + w - 10, y + h - 35}, {x + 10, y + h - 35}, {x + 10, y + 10}};
        // The fill takes the four corners; the outline takes all five points, the last repeating
        // the first, to close the box.
        painter.PatternFillPolygon(box, 4, index);
        painter.DrawPolyline(box, 5, 0, 1.0f, faint);
        break;
      }
    }
    // The clip must be lifted before the label is drawn, since the label lies below the clipped
    // area.
    canvas.Restore();

    canvas.SetFont(kFontFamily, kLabelFontSize, false, false);
    canvas.SetTextColor(empty ? faint : ink);
    canvas.SetTextAlign(Canvas::kAlignCentre);
    canvas.SetTextVAlign(Canvas::kAlignMiddle);
    canvas.DrawTextInRect(static_cast<float>(x), static_cast<float>(y + h - 20), static_cast<float>(w), 18,
                          ToWide(item->name + (empty ? " *" : "")));
  }
  painter.End();
  return true;
}

std::shared_ptr<PixelBitmap> ContactSheet::RenderItem(const std::string& name, uint8_t palette, int32_t& pivotX,
                                                      int32_t& pivotY) {
  // Symbols are searched before patterns, so a symbol hides a pattern of the same name. Line
  // styles are not searched, and their names give null.
  const Symbol* item = nullptr;
  if (const int32_t index = lib_.symbols.Find(name); index >= 0) {
    item = lib_.symbols.At(index);
  } else if (const int32_t pattern = lib_.patterns.Find(name); pattern >= 0) {
    item = lib_.patterns.At(pattern);
  }
  if (item == nullptr || lib_.colors.Table(palette) == nullptr) return nullptr;
  S52Painter painter;
  painter.library = &lib_;
  painter.pixelSize = pixelSizeMm_;
  painter.symbolScale = 1.0f;
  painter.SelectPalette(palette);
  if (painter.colorTable == nullptr) return nullptr;

  // The item's box in pixels from its pivot, widened outwards to whole pixels
  // (the small allowance keeps exact multiples from gaining a pixel).
  const ShortRect box = SymbolBounds(item->strokes, &lib_);
  const auto toPixels = [&](int32_t units, bool roundUp) {
    // Symbol units are hundredths of a millimetre: 160 units are 1.6 mm, or 8 pixels at 0.2 mm per
    // pixel. The clamp keeps the result inside the int16_t range before the cast.
    const float pixels = float(units) * 0.01f * painter.symbolScale / pixelSizeMm_;
    return int16_t(std::clamp(roundUp ? std::ceil(pixels - 1e-3f) : std::floor(pixels + 1e-3f), -16000.0f, 16000.0f));
  };
  const ShortRect bounds{toPixels(box.left - item->pivot.x, false), toPixels(box.top - item->pivot.y, false),
                         toPixels(box.right - item->pivot.x, true), toPixels(box.bottom - item->pivot.y, true)};
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return nullptr;
  std::shared_ptr<PixelBitmap> pixels = painter.RenderSymbolImage(item->pivot, item->strokes, bounds, 0.0f, 1.0f);
  if (!pixels) return nullptr;
  // The bounds count from the pivot, so a left edge of -5 puts the pivot in column 5. It can be
  // negative when the pivot lies left of or above the box. Both outputs are left untouched when
  // null is returned.
  pivotX = -bounds.left;
  pivotY = -bounds.top;
  return pixels;
}

bool ContactSheet::WriteAll(const std::vector<uint8_t>& palettes, const std::string& folder,
                            std::vector<std::string>& written, std::string& error) {
  std::error_code ec;
  // The error_code overload reports a failure through ec instead of throwing; whether the pages
  // can be stored is then settled by WritePng.
  std::filesystem::create_directories(folder, ec);
  for (uint8_t palette : palettes) {
    for (Section section : {Section::kSymbols, Section::kLineStyles, Section::kPatterns}) {
      // A section without items has no pages and so produces no file. On a failure, pages already
      // saved stay on disk and in written.
      for (int32_t page = 0; page < PageCount(section); ++page) {
        Image image;
        if (!RenderPage(section, page, palette, image) || !image.bitmap) {
          error = "cannot draw page " + std::to_string(page + 1) + " of the " + SectionName(section) + " in the " +
                  PaletteName(palette) + " palette";
          return false;
        }
        char name[64];
        // Pages count from 1 in file names, with at least two digits: page index 1 of the dusk
        // symbols becomes "dusk-symbols-02.png".
        std::snprintf(name, sizeof(name), "%s-%s-%02d.png", PaletteName(palette).c_str(), SectionName(section),
                      page + 1);
        const std::string path = (std::filesystem::path(folder) / name).string();
        if (!image.bitmap->WritePng(path)) {
          error = "cannot write " + path;
          return false;
        }
        written.push_back(path);
      }
    }
  }
  return true;
}

}  // namespace Velmar
