#pragma once

#include <string>
#include <vector>

namespace Velmar {

struct RasterSheet;
struct XmlElement;

// What the library was made of, for the generated report and meta file.
struct LibraryInventory {
  // How one item of the library was drawn.
  struct Item {
    std::string collection;  // "symbol", "linestyle" or "pattern"
    std::string name;
    std::string source;  // "vector", "traced" or "generated"
    std::string detail;  // for traced items: the cell, pixels, outlines and colours
  };

  int symbolEntries = 0;  // <symbol> elements of the source
  int symbolNames = 0;    // distinct symbol names of the source
  int lineStyleEntries = 0;
  int lineStyleNames = 0;
  int patternEntries = 0;
  int patternNames = 0;
  int colourNames = 0;
  std::vector<Item> items;         // every item of the library, in index order
  std::vector<std::string> notes;  // names defined more than once and which definition was taken
};

// Builds the presentation library in its JSON form from the S-52 XML source
// (colour tables, symbols, complex line styles, area patterns):
//  - colour names in the order of the S-52 colour tokens (names the source adds
//    follow in its order); palettes 0, 1 and 2 from DAY_BRIGHT, DUSK and NIGHT;
//  - every symbol, line style and pattern name of the source, sorted by name so
//    that every digit series has consecutive indices; where a name is defined
//    more than once the last definition with a vector drawing is taken (later
//    definitions in the source replace earlier ones), else the last one;
//  - vector drawings translated by HpglTranslator around the source's pivot;
//  - items that the source gives only as bitmaps (the sounding digits among
//    them) traced by RasterTracer from their cell of the day sheet, with the
//    pivot and box of the bitmap;
//  - the safety-contour label digits that the source lacks drawn with
//    DigitGlyphs.
class LibraryBuilder {
 public:
  // The library's version number.
  static constexpr int kVersion = 20170405;

  // Fills jsonText with the library document and inventory with what went in,
  // tracing bitmap-only items from daySheet (the decoded
  // "rastersymbols-day.png"). False with a message naming the item on any
  // source fault (a missing table or colour, a bad drawing, a colour token
  // without a colour, an item with neither drawing nor bitmap, a bitmap cell
  // outside the sheet or without a visible pixel).
  static bool Build(const XmlElement& root, const RasterSheet& daySheet, std::string& jsonText,
                    LibraryInventory& inventory, std::string& error);
  // The same without a sheet: succeeds only for sources whose every item has a
  // vector drawing.
  static bool Build(const XmlElement& root, std::string& jsonText, LibraryInventory& inventory, std::string& error);
};

}  // namespace Velmar
