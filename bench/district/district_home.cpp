// Makes the homes bench/district_frames.py runs the program on, through the
// converter's own placing of a cell into a home (ChartHome::PlaceInHome: the
// file moved in, the catalogue with its coverage, the file listed as the
// user's own):
//   district_home <home> district      the district's 320 cells
//   district_home <home> in-scale      its 39 cells in scale at 1:500 000
//   district_home <home> names <N> <cell.vec>
//                                      the converted cell under N names, each
//                                      with the cell's own box, band and scale
//   district_home <home> pair <cell.000> [coarse | north <degrees>]
//                                      the real cell as a band-4 cell over
//                                      itself twice its size as a band-3
//                                      cell (with coarse, the latter alone;
//                                      with north, the band-4 cell moved as
//                                      the north mode moves it)
//   district_home <home> north <cell.000> <out.vec> [degrees]
//                                      the pair's band-4 cell moved 0.2
//                                      degrees (or those given) north,
//                                      another valid version of it, written
//                                      to out.vec (not placed)
//   district_home <home> strip-coverage
//                                      the home's catalogue rewritten
//                                      without the cells' coverage, and
//                                      without cells.src, as the converter
//                                      before it wrote it
//   district_home <home> real (district | in-scale) <cell.000>
//                                      the district (or its cells in scale)
//                                      with each cell the real S-57 cell
//                                      scaled and moved onto the cell's box
//                                      and converted under its name, band
//                                      and scale, so that each draws what
//                                      the real cell holds
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/district/district_cells.h"
#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/coverage_sources.h"
#include "chart/vec_file.h"
#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/chart_home.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

using namespace Velmar;

bool Place(const std::string& app, const CellEntry& entry, const std::vector<uint8_t>& bytes) {
  std::vector<std::string> placed;
  std::string why;
  if (ChartHome::PlaceInHome(app, entry, bytes, {}, FeatureMask{}, placed, why)) return true;
  std::fprintf(stderr, "district_home: %s: %s\n", entry.name.c_str(), why.c_str());
  return false;
}

int PlaceDistrict(const std::string& app, int bands) {
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  if (LoadedPresLib() == nullptr) {
    std::fprintf(stderr, "district_home: the presentation library does not load\n");
    return 1;
  }
  int count = 0;
  for (const CellEntry& entry : District::Entries()) {
    if (entry.usageBand > bands) continue;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!District::BuildCell(entry, LoadedPresLib(), bytes, why)) {
      std::fprintf(stderr, "district_home: %s: %s\n", entry.name.c_str(), why.c_str());
      return 1;
    }
    if (!Place(app, entry, bytes)) return 1;
    ++count;
  }
  std::printf("%d cells placed\n", count);
  return 0;
}

int Names(const std::string& app, int count, const std::string& cellPath) {
  std::vector<uint8_t> bytes;
  std::string why;
  VECFile cell;
  if (ReadFileBytes(cellPath, kAnySize, bytes, why) != FileReadResult::kRead || !cell.Open(cellPath, nullptr, &why)) {
    std::fprintf(stderr, "district_home: %s: %s\n", cellPath.c_str(), why.c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    CellEntry entry;
    entry.usageBand = 4;
    entry.compilationScale = 80000;
    entry.boxM = cell.cellBoxM();
    entry.name = "US4MD8" + std::string(1, char('A' + i / 26)) + char('A' + i % 26);
    if (!Place(app, entry, bytes)) return 1;
  }
  std::printf("%d names placed\n", count);
  return 0;
}

// The real cell's district: the cells' centres are drawn this much toward
// the district's centre, so that at 1:500 000 about 290 of the 320 and all
// 39 in scale meet the program's 1920 x 1080 view (a cell of the real cell's
// shape is narrower than the square box it is fitted into).
constexpr double kRealPull = 0.62;

// The box moved kRealPull of the way toward (cx, cy).
RectD Pulled(const RectD& box, double cx, double cy) {
  const double dx = ((box.left + box.right) / 2 - cx) * (1 - kRealPull);
  const double dy = ((box.top + box.bottom) / 2 - cy) * (1 - kRealPull);
  return RectD(box.left - dx, box.top - dy, box.right - dx, box.bottom - dy);
}

// Says how many entries meet the program's view at 1:500 000 (the first
// start's 15-inch screen at 1920 x 1080) and how many of those are in the
// bands drawn there.
void SayViewCount(const std::vector<CellEntry>& placed) {
  ChartViewParams view;
  view.viewportWidth = 1920;
  view.viewportHeight = 1080;
  double cx = 0, cy = 0;
  Mercator::Wgs84().Forward(District::kLon, District::kLat, cx, cy);
  view.CenterOnWorldPoint(cx, cy);
  const auto pixelSizeMm = float(15 * 25.4 / std::sqrt(1920.0 * 1920 + 1080.0 * 1080));
  for (int round = 0; round < 16; ++round) {
    view.ZoomAtCenter(view.ScaleDenominator(pixelSizeMm, Mercator::Wgs84()) / 500000);
    view.CenterOnWorldPoint(cx, cy);
  }
  const RectD box = view.ScreenRectToWorld(RectD(0, 0, 1920, 1080), false);
  int met = 0, inScale = 0;
  for (const CellEntry& e : placed) {
    if (e.boxM.left > box.right || box.left > e.boxM.right || e.boxM.top > box.bottom || box.top > e.boxM.bottom)
      continue;
    ++met;
    if (e.usageBand <= District::kBandsInScale) ++inScale;
  }
  std::printf("%zu cells placed; %d meet the 1:500 000 view, %d of them in scale\n", placed.size(), met, inScale);
}

struct Converter {
  PresLib lib;
  S57Dictionary dict;
  S52LookupTable lookups;
  S57Cell real;
  CellEntry realEntry;

  bool Load(const std::string& cellPath, std::string& why) {
    if (!LoadCompiledInTables(lib, dict, lookups, why) || !ReadS57Cell(cellPath, real, why)) return false;
    realEntry = ChartHome::EntryOf(real);
    if (realEntry.boxM.right <= realEntry.boxM.left) why = "the cell has no coverage area";
    return why.empty();
  }

  // The real cell fitted into the entry's box under its name, band and
  // scale; its entry as the converter makes it.
  bool Make(const CellEntry& target, CellEntry& entry, std::vector<uint8_t>& bytes, std::string& why) const {
    S57Cell cell = real;
    const RectD& from = realEntry.boxM;
    const double k = std::min((target.boxM.right - target.boxM.left) / (from.right - from.left),
                              (target.boxM.bottom - target.boxM.top) / (from.bottom - from.top));
    cell.Move((from.left + from.right) / 2, (from.top + from.bottom) / 2, (target.boxM.left + target.boxM.right) / 2,
              (target.boxM.top + target.boxM.bottom) / 2, k);
    cell.name = target.name;
    cell.intendedUsage = target.usageBand;
    cell.compilationScale = int32_t(target.compilationScale);
    if (!EncConverter(dict, lib, lookups).Convert(cell, bytes, why, nullptr)) return false;
    entry = ChartHome::EntryOf(cell);
    return true;
  }

  // Make, then the cell placed into the home; false, said, when either fails.
  bool MakeAndPlace(const std::string& app, const CellEntry& target, CellEntry& entry) const {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!Make(target, entry, bytes, why)) {
      std::fprintf(stderr, "district_home: %s: %s\n", target.name.c_str(), why.c_str());
      return false;
    }
    return Place(app, entry, bytes);
  }
};

int RealDistrict(const std::string& app, int bands, const std::string& cellPath) {
  Converter converter;
  std::string why;
  if (!converter.Load(cellPath, why)) {
    std::fprintf(stderr, "district_home: %s: %s\n", cellPath.c_str(), why.c_str());
    return 1;
  }
  double cx = 0, cy = 0;
  Mercator::Wgs84().Forward(District::kLon, District::kLat, cx, cy);
  std::vector<CellEntry> placed;
  for (CellEntry target : District::Entries()) {
    if (target.usageBand > bands) continue;
    target.boxM = Pulled(target.boxM, cx, cy);
    CellEntry entry;
    if (!converter.MakeAndPlace(app, target, entry)) return 1;
    placed.push_back(entry);
  }
  SayViewCount(placed);
  return 0;
}

// The pair's band-4 cell, its box moved that many degrees north.
CellEntry MovedNorth(const Converter& converter, double degrees) {
  CellEntry target = converter.realEntry;
  target.name = "US4MD81D";
  const Mercator wgs84 = Mercator::Wgs84();
  double lon = 0, lat = 0, x = 0, y = 0;
  const RectD& box = target.boxM;
  wgs84.Inverse((box.left + box.right) / 2, (box.top + box.bottom) / 2, lon, lat);
  wgs84.Forward(lon, lat + degrees, x, y);
  const double dy = y - (box.top + box.bottom) / 2;
  target.boxM = RectD(box.left, box.top + dy, box.right, box.bottom + dy);
  return target;
}

// The real cell in its own place as a band-4 cell over itself at twice its
// size about the same centre as a band-3 cell, the pair a view inside the
// detailed cell at 1:60 000 is measured on; with coarseOnly the band-3 cell
// alone; with northDegrees other than 0 the band-4 cell moved so far north.
int RealPair(const std::string& app, const std::string& cellPath, bool coarseOnly, double northDegrees) {
  Converter converter;
  std::string why;
  if (!converter.Load(cellPath, why)) {
    std::fprintf(stderr, "district_home: %s: %s\n", cellPath.c_str(), why.c_str());
    return 1;
  }
  const RectD& box = converter.realEntry.boxM;
  const double w = box.right - box.left, h = box.bottom - box.top;
  CellEntry coarse;
  coarse.name = "US3MD81C";
  coarse.usageBand = 3;
  coarse.compilationScale = 160000;
  coarse.boxM = RectD(box.left - w / 2, box.top - h / 2, box.right + w / 2, box.bottom + h / 2);
  CellEntry detailed = converter.realEntry;
  detailed.name = "US4MD81D";
  if (northDegrees != 0) detailed = MovedNorth(converter, northDegrees);
  std::vector<CellEntry> targets = {coarse};
  if (!coarseOnly) targets.push_back(detailed);
  for (const CellEntry& target : targets) {
    CellEntry entry;
    if (!converter.MakeAndPlace(app, target, entry)) return 1;
  }
  std::printf("%zu cells placed\n", targets.size());
  return 0;
}

// The pair's band-4 cell that many degrees north of its place, written to
// out.
int NorthOfPair(const std::string& cellPath, const std::string& out, double degrees) {
  Converter converter;
  std::string why;
  if (!converter.Load(cellPath, why)) {
    std::fprintf(stderr, "district_home: %s: %s\n", cellPath.c_str(), why.c_str());
    return 1;
  }
  const CellEntry target = MovedNorth(converter, degrees);
  CellEntry entry;
  std::vector<uint8_t> bytes;
  if (!converter.Make(target, entry, bytes, why) || !ChartIndexWriter::WriteFile(out, bytes, why)) {
    std::fprintf(stderr, "district_home: %s: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s moved north written\n", target.name.c_str());
  return 0;
}

// Rewrites the home's catalogue without its coverage section, and removes
// the record of the files it was read from, as the converter before the
// coverage was kept in the catalogue left a home.
int StripCoverage(const std::string& app) {
  ChartCatalog catalog;
  catalog.SetDataFolder(app + "data");
  std::string why;
  if (!catalog.LoadCatalog(&why)) {
    std::fprintf(stderr, "district_home: %s\n", why.c_str());
    return 1;
  }
  std::vector<CellEntry> entries;
  for (const auto& [name, cell] : catalog.cells()) {
    entries.push_back(*cell);
    entries.back().coverage = nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!ChartIndexWriter::BuildCatalog(catalog.ellipsoidKind(), entries, bytes, why) ||
      !ChartIndexWriter::WriteFile(app + "data/cells.cat", bytes, why)) {
    std::fprintf(stderr, "district_home: %s\n", why.c_str());
    return 1;
  }
  const std::string sources = app + "data/" + kCoverageSourcesName;
  if (std::remove(sources.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "district_home: cannot remove %s: %s\n", sources.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("%zu cells catalogued without their coverage\n", entries.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool four = mode == "names" || mode == "real";
  const std::string pairWith = mode == "pair" && argc > 4 ? argv[4] : "";
  const bool pairArgs = argc == 4 || (argc == 5 && pairWith == "coarse") || (argc == 6 && pairWith == "north");
  double degrees = 0.2;
  char* end = nullptr;
  const char* given = mode == "north" && argc == 6 ? argv[5] : (pairWith == "north" && argc == 6 ? argv[5] : nullptr);
  if (given != nullptr) degrees = std::strtod(given, &end);
  const bool degreesRead =
      given == nullptr || (end != given && *end == '\0' && std::isfinite(degrees) && std::fabs(degrees) < 10);
  if (argc < 3 || (four && argc != 5) || (mode == "pair" && !pairArgs) || (mode == "north" && argc != 5 && argc != 6) ||
      !degreesRead || (!four && mode != "pair" && mode != "north" && argc != 3)) {
    std::fprintf(stderr,
                 "usage: district_home <home> (district | in-scale | names <N> <cell.vec>"
                 " | real (district | in-scale) <cell.000> | pair <cell.000> [coarse | north <degrees>]"
                 " | north <cell.000> <out.vec> [degrees] | strip-coverage)\n");
    return 2;
  }
  const Home home = Home::Judge(argv[1]);
  if (home.refused()) {
    std::fprintf(stderr, "district_home: %s; nothing is written under %s\n", home.refusal().c_str(), argv[1]);
    return 1;
  }
  const std::string app = *home.Path();
  if (!EnsureDirectory(app + "data", true)) {
    std::fprintf(stderr, "district_home: cannot make %sdata\n", app.c_str());
    return 1;
  }
  if (mode == "district") return PlaceDistrict(app, 6);
  if (mode == "in-scale") return PlaceDistrict(app, District::kBandsInScale);
  if (mode == "names") return Names(app, std::atoi(argv[3]), argv[4]);
  if (mode == "pair") return RealPair(app, argv[3], pairWith == "coarse", pairWith == "north" ? degrees : 0);
  if (mode == "north") return NorthOfPair(argv[3], argv[4], degrees);
  if (mode == "strip-coverage") return StripCoverage(app);
  if (mode == "real" && (std::string(argv[3]) == "district" || std::string(argv[3]) == "in-scale"))
    return RealDistrict(app, std::string(argv[3]) == "district" ? 6 : District::kBandsInScale, argv[4]);
  std::fprintf(stderr, "district_home: unknown mode %s\n", (mode == "real" ? argv[3] : mode.c_str()));
  return 2;
}
