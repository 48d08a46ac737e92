// Makes the homes bench/district_frames.py runs the program on, through the
// converter's own placing of a cell into a home (ChartHome::PlaceInHome: the
// file moved in, the catalogue with its coverage, the file listed as the
// user's own):
//   district_home <home> district      the district's 320 cells
//   district_home <home> in-scale      its 39 cells in scale at 1:500 000
//   district_home <home> names <N> <cell.vec>
//                                      the converted cell under N names, each
//                                      with the cell's own box, band and scale
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/district/district_cells.h"
#include "chart/vec_file.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "s52/pres_lib_loader.h"
#include "tools/enc_convert/chart_home.h"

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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (argc < 3 || (mode == "names" && argc != 5) || (mode != "names" && argc != 3)) {
    std::fprintf(stderr, "usage: district_home <home> (district | in-scale | names <N> <cell.vec>)\n");
    return 2;
  }
  const std::string app = AppFolder(argv[1]);
  if (app.empty() || !EnsureDirectory(app + "data", true)) {
    std::fprintf(stderr, "district_home: cannot make the application folder under %s\n", argv[1]);
    return 1;
  }
  if (mode == "district") return PlaceDistrict(app, 6);
  if (mode == "in-scale") return PlaceDistrict(app, District::kBandsInScale);
  if (mode == "names") return Names(app, std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "district_home: unknown mode %s\n", mode.c_str());
  return 2;
}
