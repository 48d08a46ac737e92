// Every item that the compiled-in library traced from the S-52 symbol sheet,
// drawn alone through the painter at one pixel per 0.32 mm in the day palette,
// against its cell of the sheet: the same pixels covered and colours close to
// the sheet's. Needs the S-52 sources beside the source tree (../shared/s52,
// or $PELORIN_SHARED/s52); skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"
#include "tools/s52_convert/raster_tracer.h"
#include "tools/s52_convert/xml_element.h"

namespace Velmar {
namespace {

// The share of the union of covered pixels that must agree, and how far a
// drawn colour may lie from the sheet's (RGB distance). The sheet paints some
// colours purer than the day table holds them (its yellow is 76 from the
// table's) and blends two colours at anti-aliased edges, so a pixel may be
// off by what the table cannot match plus a little (a symbol keeps its
// declared colours where another is only somewhat nearer), and at most a
// shade off, never another colour.
constexpr double kMinAgreement = 0.95;
constexpr double kColourSlack = 60;
constexpr double kMaxPixelColourDistance = 128;

std::filesystem::path SharedS52Folder() {
  if (const char* shared = std::getenv("PELORIN_SHARED"); shared != nullptr && *shared != '\0') {
    return std::filesystem::path(shared) / "s52";
  }
  return std::filesystem::path(PELORIN_SOURCE_DIR) / ".." / "shared" / "s52";
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A traced item as the converter's report lists it.
struct TracedItem {
  std::string collection;
  std::string name;
  BitmapCell cell;
};

std::vector<TracedItem> ReadTracedItems() {
  std::vector<TracedItem> items;
  std::istringstream report(ReadText(std::filesystem::path(PELORIN_SOURCE_DIR) / "resources/velmar.pslb.report.txt"));
  std::string line;
  while (std::getline(report, line)) {
    if (line.rfind("traced ", 0) != 0) continue;
    TracedItem item;
    std::string word, cell, size, pivot;
    std::istringstream fields(line);
    fields >> word >> item.collection >> item.name >> cell >> size >> pivot;
    BitmapCell& c = item.cell;
    if (std::sscanf(cell.c_str(), "cell=%d,%d", &c.x, &c.y) == 2 &&
        std::sscanf(size.c_str(), "size=%dx%d", &c.width, &c.height) == 2 &&
        std::sscanf(pivot.c_str(), "pivot=%d,%d", &c.pivotX, &c.pivotY) == 2) {
      items.push_back(item);
    } else {
      ADD_FAILURE() << "unreadable report line: " << line;
    }
  }
  return items;
}

int IntAttribute(const XmlElement* element, const char* key) {
  const std::string* value = element != nullptr ? element->Attribute(key) : nullptr;
  return value != nullptr ? std::atoi(value->c_str()) : -1;
}

// The bitmap cells the source gives each name that has no vector drawing, by
// "<collection> <name>".
std::map<std::string, std::vector<BitmapCell>> BitmapOnlyItems(const XmlElement& root) {
  std::map<std::string, std::vector<BitmapCell>> cells;
  std::map<std::string, bool> hasVector;
  const std::pair<const char*, const char*> sections[] = {
      {"symbols", "symbol"}, {"patterns", "pattern"}, {"line-styles", "line-style"}};
  for (const auto& [section, element] : sections) {
    const XmlElement* parent = root.Child(section);
    if (parent == nullptr) continue;
    const std::string collection = std::string(element) == "line-style" ? "linestyle" : element;
    for (const XmlElement* item : parent->Children(element)) {
      const std::string key = collection + " " + item->ChildText("name");
      const XmlElement* vector = item->Child("vector");
      hasVector[key] = hasVector[key] ||
                       (vector != nullptr && (!vector->ChildText("HPGL").empty() || !item->ChildText("HPGL").empty()));
      if (const XmlElement* bitmap = item->Child("bitmap")) {
        cells[key].push_back(BitmapCell{IntAttribute(bitmap->Child("graphics-location"), "x"),
                                        IntAttribute(bitmap->Child("graphics-location"), "y"),
                                        IntAttribute(bitmap, "width"), IntAttribute(bitmap, "height"),
                                        IntAttribute(bitmap->Child("pivot"), "x"),
                                        IntAttribute(bitmap->Child("pivot"), "y")});
      }
    }
  }
  for (const auto& [key, vector] : hasVector) {
    if (vector) cells.erase(key);
  }
  return cells;
}

bool SameCell(const BitmapCell& a, const BitmapCell& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.pivotX == b.pivotX &&
         a.pivotY == b.pivotY;
}

class TracedSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = SharedS52Folder();
    const std::string png = ReadText(folder / "rastersymbols-day.png");
    const std::string xml = ReadText(folder / "chartsymbols.xml");
    if (png.empty() || xml.empty()) GTEST_SKIP() << "the S-52 sources are not at " << folder.string();
    std::string error;
    ASSERT_TRUE(sheet_.Decode(png, error)) << error;
    ASSERT_TRUE(ParseXml(xml, source_, error)) << error;
    FileReader file;
    ASSERT_TRUE(file.Open(std::string(PELORIN_SOURCE_DIR) + "/resources/velmar.pslb", "rb"));
    ASSERT_TRUE(lib_.Read(&file, nullptr));
    painter_.library = &lib_;
    painter_.pixelSize = 0.32f;
    painter_.SelectPalette(0);
    ASSERT_NE(painter_.colorTable, nullptr);
  }

  // Draws the item with its pivot where the cell has it, on a transparent
  // canvas of the cell's size.
  bool Draw(const TracedItem& item, testdata::ImageCanvas& target) {
    painter_.Begin(&target.canvas);
    bool drawn = false;
    if (item.collection == "symbol") {
      drawn = painter_.DrawSymbol(lib_.symbols.Find(item.name), item.cell.pivotX, item.cell.pivotY, 0) != nullptr;
    } else if (item.collection == "pattern") {
      const RenderedImageEntry* tile = painter_.GetPatternTile(lib_.patterns.Find(item.name));
      painter_.DrawCachedImage(item.cell.pivotX, item.cell.pivotY, tile);
      drawn = tile != nullptr;
    }
    painter_.End();
    target.Finish();
    return drawn;
  }

  static double Distance(const Color& c, const uint8_t* rgb) {
    return std::hypot(double(c.r) - rgb[0], double(c.g) - rgb[1], double(c.b) - rgb[2]);
  }
  // Returns the distance from a sheet colour to the nearest colour of the day
  // table: the best any tracing can do.
  double BestDayDistance(const uint8_t* rgb) const {
    double best = 1e9;
    for (int32_t i = 0; i < painter_.colorTable->count(); ++i) {
      best = std::min(best, Distance(*painter_.colorTable->At(i), rgb));
    }
    return best;
  }

  RasterSheet sheet_;
  XmlElement source_;
  PresLib lib_;
  S52Painter painter_;
};

TEST_F(TracedSymbolsTest, EveryTracedItemCoversItsSheetCellInItsColours) {
  const std::vector<TracedItem> items = ReadTracedItems();
  auto bitmapOnly = BitmapOnlyItems(source_);
  // Every item the source gives only as a bitmap was traced, from one of its
  // cells.
  EXPECT_EQ(items.size(), bitmapOnly.size());
  double worstAgreement = 1, worstMean = 0, worstPixel = 0;
  for (const TracedItem& item : items) {
    SCOPED_TRACE(item.collection + " " + item.name);
    const auto cells = bitmapOnly.find(item.collection + " " + item.name);
    ASSERT_NE(cells, bitmapOnly.end());
    EXPECT_TRUE(std::any_of(cells->second.begin(), cells->second.end(),
                            [&](const BitmapCell& c) { return SameCell(c, item.cell); }));
    bitmapOnly.erase(cells);

    const BitmapCell& cell = item.cell;
    testdata::ImageCanvas target(cell.width, cell.height);
    ASSERT_TRUE(Draw(item, target));
    int both = 0, either = 0;
    double distanceSum = 0, distanceMax = 0;
    for (int y = 0; y < cell.height; ++y) {
      for (int x = 0; x < cell.width; ++x) {
        const uint8_t* want = sheet_.At(cell.x + x, cell.y + y);
        const Color got = testdata::PixelAt(target.image, x, y);
        const bool inSheet = want[3] >= RasterTracer::kMinAlpha, drawn = got.a >= RasterTracer::kMinAlpha;
        either += inSheet || drawn ? 1 : 0;
        if (!inSheet || !drawn) continue;
        ++both;
        const double d = Distance(got, want);
        EXPECT_LE(d, BestDayDistance(want) + kColourSlack) << "pixel " << x << "," << y;
        distanceSum += d;
        distanceMax = std::max(distanceMax, d);
      }
    }
    ASSERT_GT(either, 0);
    const double agreement = double(both) / either, mean = both > 0 ? distanceSum / both : 0;
    EXPECT_GE(agreement, kMinAgreement);
    EXPECT_LE(distanceMax, kMaxPixelColourDistance);
    worstAgreement = std::min(worstAgreement, agreement);
    worstMean = std::max(worstMean, mean);
    worstPixel = std::max(worstPixel, distanceMax);
  }
  EXPECT_TRUE(bitmapOnly.empty()) << bitmapOnly.size() << " bitmap-only items not traced, the first "
                                  << (bitmapOnly.empty() ? "" : bitmapOnly.begin()->first);
  std::printf("%zu traced items: lowest agreement %.3f, largest colour distance %.1f, largest mean %.1f\n",
              items.size(), worstAgreement, worstPixel, worstMean);
}

}  // namespace
}  // namespace Velmar
