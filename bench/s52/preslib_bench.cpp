// Instruction parsing and presentation-library loading: the parsers run for
// every overlay style and SYMINS attribute, and the library loads once at
// start-up before the first chart can be drawn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib.h"
#include "s52/pslb_packer.h"
#include "tests/support/preslib_samples.h"

namespace {

using json = nlohmann::json;

// Times two instruction parsers over fixed tables of strings, and the reading of a packed library
// held in memory. Both parser runs are handed one sample library, created on first use and shared
// between them, and parse each string into a fresh list. The load run grows the sample's JSON
// document, packs it once before timing starts and then reads those same bytes in each iteration.
const char* const kS52Table[] = {
    "TX(OBJNAM,1,2,3,'15110',0,0,CHBLK,26)",
    "TE('%s','OBJNAM',1,2,2,'15110',0,0,CHBLK,26)",
    "TE('by %4.1lf','VERCCL',3,1,2,'15110',1,1,CHBLK,11)",
    "TX('Port, Inner Basin',3,1,2,'16112',1,2,CHMGD,24)",
    "SY(LIGHTS11,135)",
    "SY(BOYLAT13,ORIENT)",
    "SY(DEFSYM01)",
    "AC(CHYLW,2);LS(SOLD,1,CHRED)",
    "LS(DASH,2,CHMGD)",
    "LC(NAVARE51)",
    "AP(DIAMOND1);LS(DOTT,1,CHGRD)",
    "CS(DEPCNT02)",
    "CS(LIGHTS05)",
    "SY(TOPMAR02);TX(OBJNAM,3,2,2,'15110',1,0,CHBLK,21)",
};

// TX and TE carry more fields here than in the table above, and the TE format and attribute names
// stand without quotes. These strings go to ParseStyleInstructions, the others to
// ParseS52Instructions.
const char* const kStyleTable[] = {
    "SY(LIGHTS11,135)",
    "LS(DASH,2,CHMGD)",
    "AC(CHYLW,64);LS(SOLD,1,CHGRF)",
    "LC(NAVARE51)",
    "TX(OBJNAM,14,1,2,1,1,0,3,-4,1,CHWHT,CHBLK,29)",
    "TE(%s %s,OBJNAM,NOBJNM,14,1,2,1,1,0,3,-4,0,CHWHT,CHBLK,29)",
    "DP(VALSOU);SL(2,CHBLK,SQUARE,BEVEL)",
};

// The lambda runs on the first call only. Callers fetch the library before their timed loop, which
// keeps its loading out of the figures. It is held by pointer and not deleted, so no destructor
// runs for it at exit.
const Velmar::PresLib& SampleLibrary() {
  static Velmar::PresLib* lib = [] {
    auto* l = new Velmar::PresLib;
    Velmar::testdata::LoadSamplePresLib(*l);
    return l;
  }();
  return *lib;
}

void BM_ParseS52InstructionTable(benchmark::State& state) {
  const Velmar::PresLib& lib = SampleLibrary();
  size_t made = 0;
  for (auto _ : state) {
    for (const char* text : kS52Table) {
      // A new list for each string keeps results from piling up across iterations; its
      // construction and destruction are part of the measured time.
      Velmar::InstList list;
      Velmar::ParseS52Instructions(text, &lib, list);
      made += list.size();
    }
  }
  benchmark::DoNotOptimize(made);
  // An item is one table string, not one instruction: "AC(CHYLW,2);LS(SOLD,1,CHRED)" counts once,
  // and a full pass counts 14.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kS52Table)));
}
BENCHMARK(BM_ParseS52InstructionTable);

void BM_ParseStyleInstructionTable(benchmark::State& state) {
  const Velmar::PresLib& lib = SampleLibrary();
  size_t made = 0;
  for (auto _ : state) {
    for (const char* text : kStyleTable) {
      Velmar::InstList list;
      Velmar::ParseStyleInstructions(text, &lib, list);
      made += list.size();
    }
  }
  benchmark::DoNotOptimize(made);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kStyleTable)));
}
BENCHMARK(BM_ParseStyleInstructionTable);

// A library the size of the delivered one: 67 colours over three palettes,
// 700 point symbols of a few paths each (every tenth calls another symbol),
// 56 line styles and 25 patterns.
std::vector<uint8_t> LargeLibraryBytes() {
  json doc = json::parse(Velmar::testdata::SamplePresLibJson());
  json& names = doc["colors"]["names"];
  // Counting starts at the number of names the sample already has, so the total comes to 67 and
  // not 67 more. The loops for symbols, line styles and patterns below fill up in the same way.
  for (int i = static_cast<int>(names.size()); i < 67; ++i) {
    names.push_back("COL" + std::to_string(i));
    // Each new name also gets a value in every palette table, so that the names and the tables
    // grow in step.
    for (auto& table : doc["colors"]["tables"]) table["colors"].push_back("10,20,30");
  }
  // Builds the drawing shared by symbols, line styles and patterns, with strokes that mix straight
  // lines, arcs, ellipses and curves.
  auto symbol = [](const std::string& name, int i) {
    json strokes = json::array();
    strokes.push_back(json{{"pen", "255,CHBLK,2"},
                           {"brush", "255,CHYLW"},
                           {"path", "M-100,-150;L100,-150,150,0,100,150,-100,150,-150,0;Z"}});
    strokes.push_back(json{{"pen", "255,CHRED,1,1,1"}, {"path", "M-50,0;A50,0,50,0,1;E-20,-20,20,20"}});
    strokes.push_back(json{{"pen", "200,CHMGD,1"}, {"path", "M0,-300;C50,-250,-50,-200,0,-150;Q30,-120,0,-100"}});
    // True for i = 9, 19, 29 and so on. The index is the position in the list being filled, so
    // generated line styles and patterns get such calls too.
    if (i % 10 == 9) strokes.push_back(json{{"at", "0,-400"}, {"symbolName", "BOYLAT13"}});
    return json{{"name", name}, {"pivot", "0,0"}, {"strokes", std::move(strokes)}};
  };
  auto& symbols = doc["symbols"];
  for (int i = static_cast<int>(symbols.size()); i < 700; ++i) symbols.push_back(symbol("SYM" + std::to_string(i), i));
  auto& lines = doc["linestyles"];
  for (int i = static_cast<int>(lines.size()); i < 56; ++i) lines.push_back(symbol("LIN" + std::to_string(i), i));
  auto& patterns = doc["patterns"];
  for (int i = static_cast<int>(patterns.size()); i < 25; ++i) {
    json p = symbol("PAT" + std::to_string(i), i);
    // A pattern is the same drawing with fill and spacing fields merged into the object; update
    // would overwrite a key that was already there.
    p.update(json{
        {"fillType", 1}, {"spaceType", 0}, {"horzMin", 500}, {"horzMax", 900}, {"vertMin", 500}, {"vertMax", 900}});
    patterns.push_back(std::move(p));
  }
  std::vector<uint8_t> bytes;
  std::string error;
  Velmar::PackPresLib(doc.dump(), bytes, error);
  return bytes;
}

void BM_LoadLibraryOf700Symbols(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LargeLibraryBytes();
  // Checked before the loop, since there is nothing to time without a packed library.
  if (bytes.empty()) {
    state.SkipWithError("the library did not pack");
    return;
  }
  // Keys 1 and 2 share one adjuster and key 0 has no entry. The map is built once, outside the
  // timing.
  const Velmar::ColourAdjusterMap adjusters = {{1, Velmar::DarkPaletteAdjuster}, {2, Velmar::DarkPaletteAdjuster}};
  for (auto _ : state) {
    // A fresh reader and a fresh library make every iteration a full load from the first byte;
    // destroying the library is timed as well.
    Velmar::MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    Velmar::PresLib lib;
    if (!lib.Read(&reader, &adjusters)) state.SkipWithError("the library did not load");
    benchmark::DoNotOptimize(lib.symbols.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadLibraryOf700Symbols)->Unit(benchmark::kMicrosecond);

}  // namespace
