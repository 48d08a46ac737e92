// Makes the chart pair the window tests draw from the real cell: a detailed
// cell in its place over a coarser one twice its size about the same centre
// (as a district's cells are made), converted into the home out/home/ as
// the converter places cells in a home, and the detailed cell moved 0.2 degrees
// north, another valid version of itself, as out/<detailed>.north.vec.
// Only the classes a 1:20 000 chart is mostly made of are kept, so that the
// three convert quickly under the sanitizers.
//   cell_pair_maker S57_CELL OUT
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/chart_index_writer.h"
#include "core/mercator.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/chart_home.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

bool Kept(const std::string& objectClass) {
  for (const char* kept : {"M_COVR", "DEPARE", "LNDARE", "DEPCNT", "COALNE", "SLCONS", "BUAARE", "DRGARE"}) {
    if (objectClass == kept) return true;
  }
  return false;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "cell_pair_maker: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Velmar;
  if (argc != 3) return Fail("usage: cell_pair_maker S57_CELL OUT");
  const std::string out = std::string(argv[2]) + "/";
  PresLib lib;
  S57Dictionary dict;
  S52LookupTable lookups;
  std::string why;
  if (!LoadCompiledInTables(lib, dict, lookups, why)) return Fail(why);
  S57Cell detailed;
  if (!ReadS57Cell(argv[1], detailed, why)) return Fail(why);
  std::erase_if(detailed.features, [](const S57Cell::Feature& f) { return !Kept(f.objectClass); });
  const RectD box = ChartHome::EntryOf(detailed).boxM;
  const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  S57Cell coarse = detailed;
  coarse.Move(cx, cy, cx, cy, 2);
  coarse.name = "US3MD81C";
  coarse.intendedUsage = 3;
  coarse.compilationScale = 160000;
  detailed.name = "US4MD81D";
  // 0.2 degrees north of the centre, in the Mercator metres Move takes.
  const Mercator wgs84 = Mercator::Wgs84();
  double lon = 0, lat = 0;
  wgs84.Inverse(cx, cy, lon, lat);
  double northX = 0, northY = 0;
  wgs84.Forward(lon, lat + 0.2, northX, northY);
  S57Cell north = detailed;
  north.Move(cx, cy, cx, northY, 1);

  const EncConverter converter(dict, lib, lookups);
  const std::string app = out + "home/Velmar.Pilot/";
  std::error_code made;
  std::filesystem::create_directories(app + "data", made);
  if (made) return Fail("cannot create " + app + "data: " + made.message());
  for (const S57Cell* cell : {&coarse, &detailed}) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> placed;
    if (!converter.Convert(*cell, bytes, why, nullptr) ||
        !ChartHome::PlaceInHome(app, ChartHome::EntryOf(*cell), bytes, {}, FeatureMask{}, placed, why)) {
      return Fail(cell->name + ": " + why);
    }
  }
  std::vector<uint8_t> bytes;
  if (!converter.Convert(north, bytes, why, nullptr) ||
      !ChartIndexWriter::WriteFile(out + detailed.name + ".north.vec", bytes, why)) {
    return Fail(north.name + " moved north: " + why);
  }
  std::printf("cell pair made in %s\n", out.c_str());
  return 0;
}
