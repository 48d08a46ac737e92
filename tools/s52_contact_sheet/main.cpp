// s52_contact_sheet: draws every symbol, line style and pattern of the
// presentation library with its name onto PNG pages, in the day and night
// palettes, to look the library over by eye.
//   s52_contact_sheet --output <folder> [--library velmar.pslb]
//                     [--pixel-size 0.2] [--palettes day,dusk,night]
// With --item NAME it draws that one symbol or pattern alone instead, in the
// first of the palettes, to the PNG file --output names, on a transparent
// background (at --pixel-size 0.32 a traced item covers its bitmap cell).
// Without --library it draws the library compiled into the program. Colours are
// those the program shows: the dusk and night palettes brightened as the
// application's colour adjusters do (--stored-colours keeps them as stored).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/module_resource.h"
#include "core/reader.h"
#include "platform/pixel_bitmap.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "tools/s52_contact_sheet/contact_sheet.h"

namespace {

bool ParsePalettes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "day") out.push_back(0);
    else if (word == "dusk") out.push_back(1);
    else if (word == "night") out.push_back(2);
    else return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, libraryPath, itemName, palettesText = "day,night";
  float pixelSizeMm = 0.2f;
  bool usage = false;
  bool storedColours = false;
  for (int i = 1; i < argc && !usage; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--output") == 0 && hasValue) output = argv[++i];
    else if (std::strcmp(argv[i], "--library") == 0 && hasValue) libraryPath = argv[++i];
    else if (std::strcmp(argv[i], "--item") == 0 && hasValue) itemName = argv[++i];
    else if (std::strcmp(argv[i], "--palettes") == 0 && hasValue) palettesText = argv[++i];
    else if (std::strcmp(argv[i], "--stored-colours") == 0) storedColours = true;
    else if (std::strcmp(argv[i], "--pixel-size") == 0 && hasValue) pixelSizeMm = std::strtof(argv[++i], nullptr);
    else usage = true;
  }
  std::vector<uint8_t> palettes;
  if (usage || output.empty() || !ParsePalettes(palettesText, palettes) || !(pixelSizeMm > 0.01f && pixelSizeMm < 10.0f)) {
    std::fprintf(stderr,
                 "usage: s52_contact_sheet --output <folder> [--library velmar.pslb] [--pixel-size 0.2]"
                 " [--palettes day,dusk,night] [--stored-colours] [--item NAME]\n");
    return 2;
  }

  std::vector<uint8_t> fileBytes;
  Velmar::ResourceView view;
  if (!libraryPath.empty()) {
    std::ifstream in(libraryPath, std::ios::binary);
    fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (fileBytes.empty() || fileBytes.size() > (256u << 20)) {
      std::fprintf(stderr, "s52_contact_sheet: cannot read %s\n", libraryPath.c_str());
      return 1;
    }
    view.data = fileBytes.data();
    view.size = static_cast<int32_t>(fileBytes.size());
  } else if (!Velmar::LoadModuleResource(u"", u"IDR_VELMAR_PSLB", u"VELMAR_RES", view)) {
    std::fprintf(stderr, "s52_contact_sheet: the program holds no presentation library\n");
    return 1;
  }
  const Velmar::ColourAdjusterMap adjusters = {{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}};
  Velmar::PresLib lib;
  Velmar::MemReader reader(view.data, view.size);
  if (!lib.Read(&reader, storedColours ? nullptr : &adjusters)) {
    std::fprintf(stderr, "s52_contact_sheet: not a presentation library\n");
    return 1;
  }

  Velmar::ContactSheet sheet(lib, pixelSizeMm);
  if (!itemName.empty()) {
    int32_t pivotX = 0, pivotY = 0;
    const std::shared_ptr<Velmar::PixelBitmap> picture = sheet.RenderItem(itemName, palettes[0], pivotX, pivotY);
    if (!picture) {
      std::fprintf(stderr, "s52_contact_sheet: no symbol or pattern %s draws in that palette\n", itemName.c_str());
      return 1;
    }
    if (!picture->WritePng(output)) {
      std::fprintf(stderr, "s52_contact_sheet: cannot write %s\n", output.c_str());
      return 1;
    }
    std::printf("%s: %dx%d pixels, pivot at %d,%d, written to %s\n", itemName.c_str(), picture->Width(),
                picture->Height(), pivotX, pivotY, output.c_str());
    return 0;
  }
  std::vector<std::string> written;
  std::string error;
  if (!sheet.WriteAll(palettes, output, written, error)) {
    std::fprintf(stderr, "s52_contact_sheet: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pages written to %s\n", written.size(), output.c_str());
  return 0;
}
