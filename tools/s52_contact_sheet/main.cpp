// s52_contact_sheet: draws every symbol, line style and pattern of the
// presentation library with its name onto PNG pages, to look the library over
// by eye (see --help).
// With --item NAME it draws that one symbol or pattern alone instead.
#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "platform/pixel_bitmap.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "tools/s52_contact_sheet/contact_sheet.h"

namespace {

// The defaults and limits quoted here are set separately in main, at its variables and the AddReal
// call, so a change must be made in both places.
constexpr const char kHelp[] = R"(usage: s52_contact_sheet --output <folder> [--library velmar.pslb] [--pixel-size 0.2]
                         [--palettes day,dusk,night] [--stored-colours] [--item NAME]

Draws every point symbol, complex line style and area pattern of the
presentation library with its name onto PNG pages in the output folder, one
set of pages per palette.
  --output <folder>      where the pages go (made when missing)
  --library <file>       the library to draw; without it, the library compiled
                         into the program
  --pixel-size <mm>      millimetres per pixel, 0.01 to 10 (default 0.2)
  --palettes <list>      comma-separated day, dusk, night (default all three)
  --stored-colours       colours as stored; without it the dusk and night
                         palettes are brightened as the program shows them
  --item <name>          draw only this symbol or pattern, in the first palette,
                         on a transparent background to the PNG file --output
                         names (at --pixel-size 0.32 a traced item covers its
                         cell of the symbol sheet)
)";

// Turns the names into palette numbers in the order given: "night,day" gives 2, 0. Words must
// match exactly, with no spaces or capitals, and a repeated name is kept twice. On false, out may
// already hold the words before the bad one.
bool ParsePalettes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  size_t start = 0;
  // The comparison includes the end of the text so that a trailing comma is refused: after "day,"
  // start is 4, equal to the size, and the empty word there matches no palette. An empty text
  // fails in the same way.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "day")
      out.push_back(0);
    else if (word == "dusk")
      out.push_back(1);
    else if (word == "night")
      out.push_back(2);
    else
      return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out.empty();
}

}  // namespace

// Exits with 2 for a missing output or a bad palette list, 1 when the library cannot be loaded or
// a picture cannot be made or saved, and 0 on success. Errors go to stderr, the summary line to
// stdout.
int main(int argc, char** argv) {
  std::string output, libraryPath, itemName, palettesText = "day,dusk,night";
  double pixelSizeMm = 0.2;
  bool storedColours = false;
  Velmar::ArgParser args("s52_contact_sheet", kHelp);
  args.AddText("--output", &output);
  args.AddText("--library", &libraryPath);
  args.AddText("--item", &itemName);
  args.AddText("--palettes", &palettesText);
  args.AddFlag("--stored-colours", &storedColours);
  args.AddReal("--pixel-size", &pixelSizeMm, 0.01, 10);
  // A returned status means the run ends here with that exit code; without one, the options are
  // filled in and work goes on.
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::vector<uint8_t> palettes;
  if (output.empty()) {
    std::fprintf(stderr, "s52_contact_sheet: --output is needed (see --help)\n");
    return 2;
  }
  if (!ParsePalettes(palettesText, palettes)) {
    std::fprintf(stderr, "s52_contact_sheet: --palettes: \"%s\" is not a list of day, dusk, night\n",
                 palettesText.c_str());
    return 2;
  }

  // Declared outside the branch because view borrows its bytes: the vector must stay alive and
  // unchanged while the reader uses them.
  std::vector<uint8_t> fileBytes;
  Velmar::ResourceView view;
  if (!libraryPath.empty()) {
    // Read the way the program reads its files: a pipe in its place is
    // refused, never waited on, and the size is bounded.
    std::string why;
    // The limit is 256 MiB, 268435456 bytes, which fits the int32_t size set below. An empty file
    // is refused like an unreadable one.
    if (Velmar::ReadFileBytes(libraryPath, uint64_t{256} << 20, fileBytes, why) != Velmar::FileReadResult::kRead ||
        fileBytes.empty()) {
      std::fprintf(stderr, "s52_contact_sheet: cannot read %s\n", libraryPath.c_str());
      return 1;
    }
    view.data = fileBytes.data();
    view.size = static_cast<int32_t>(fileBytes.size());
  } else if (!Velmar::LoadModuleResource(u"", u"IDR_VELMAR_PSLB", u"VELMAR_RES", view)) {
    std::fprintf(stderr, "s52_contact_sheet: the program holds no presentation library\n");
    return 1;
  }
  // Keyed by palette number: dusk (1) and night (2) share one adjuster, while day (0) has no
  // entry. With --stored-colours a null pointer is passed instead of the map.
  const Velmar::ColourAdjusterMap adjusters = {{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}};
  Velmar::PresLib lib;
  Velmar::MemReader reader(view.data, view.size);
  if (!lib.Read(&reader, storedColours ? nullptr : &adjusters)) {
    std::fprintf(stderr, "s52_contact_sheet: not a presentation library\n");
    return 1;
  }

  Velmar::ContactSheet sheet(lib, static_cast<float>(pixelSizeMm));
  if (!itemName.empty()) {
    int32_t pivotX = 0, pivotY = 0;
    // The first palette exists because ParsePalettes refuses an empty list. Further palettes are
    // ignored in this mode, and --output is taken as a file name, not a folder.
    const std::shared_ptr<Velmar::PixelBitmap> picture = sheet.RenderItem(itemName, palettes[0], pivotX, pivotY);
    // One message covers an unknown name, a palette the library lacks and an item without a
    // drawable box, since RenderItem returns null for each.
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
  // WriteAll words the error itself, naming the page or path that failed; the page count is
  // printed only when every page was written.
  if (!sheet.WriteAll(palettes, output, written, error)) {
    std::fprintf(stderr, "s52_contact_sheet: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pages written to %s\n", written.size(), output.c_str());
  return 0;
}
