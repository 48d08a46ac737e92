#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Velmar {

class Image;
class PixelBitmap;
class PresLib;

// Renders every point symbol, complex line style and area pattern of a
// presentation library with its name onto pages that a person can look over,
// through the symbology painter as the chart draws them: symbols with their
// pivot marked by a faint cross, line styles along a bent line, patterns
// filling a box. Items whose drawing puts nothing down are named in a faint
// colour with a trailing '*'. It also draws one item alone, to hold against
// the source's symbol sheet.
class ContactSheet {
 public:
  enum class Section { kSymbols, kLineStyles, kPatterns };

  static constexpr int32_t kPageWidth = 1800;
  static constexpr int32_t kPageHeight = 1300;

  // REQUIRES: lib outlives the sheet.
  ContactSheet(const PresLib& lib, float pixelSizeMm);

  // Returns the number of pages a section takes.
  int32_t PageCount(Section section) const;

  // Draws page `page` (from 0) of a section in a palette (0 day, 1 dusk,
  // 2 night) into image, which is made kPageWidth x kPageHeight. False when
  // the page does not exist, the palette is missing or the image cannot be
  // made.
  bool RenderPage(Section section, int32_t page, uint8_t palette, Image& image);

  // Renders every page of every section in each palette and writes them as
  // PNG files named "<palette>-<section>-NN.png" into folder; appends their
  // paths to written. False with a message at the first failure.
  bool WriteAll(const std::vector<uint8_t>& palettes, const std::string& folder, std::vector<std::string>& written,
                std::string& error);

  // Draws the symbol (or, when no symbol has the name, the pattern) called name
  // alone on a transparent picture just large enough for its box, at the
  // sheet's pixel size in a palette, and gives the pixel where its pivot lies.
  // A traced item drawn at 0.32 mm per pixel covers exactly its bitmap cell.
  // Null when no item has the name, the palette is missing or the box is empty
  // or too large for a picture.
  std::shared_ptr<PixelBitmap> RenderItem(const std::string& name, uint8_t palette, int32_t& pivotX, int32_t& pivotY);

  // Returns "day", "dusk", "night" or "palette<N>".
  static std::string PaletteName(uint8_t palette);

 private:
  const PresLib& lib_;
  float pixelSizeMm_;
};

}  // namespace Velmar
