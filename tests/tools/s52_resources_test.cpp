// The presentation library and object dictionary compiled into the program:
// they load from the program's resources, hold every item the converter run
// recorded in the meta files (so the sources need not be present), and answer
// the lookups the chart portrayal makes right after loading.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/complex_line.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "s52/s57_dictionary.h"
#include "s52/symbol_lib.h"
#include "s52/well_known_symbols.h"
#include "tools/s52_convert/s52_converter.h"

namespace Velmar {
namespace {

// The source directory is fixed when the test is compiled, so the meta files and the report are
// read from the source tree at run time, not from the program's resources.
std::string ResourcesFile(const std::string& name) { return std::string(PELORIN_SOURCE_DIR) + "/resources/" + name; }

// A file that cannot be opened gives an empty string and no failure here; the loss shows later as
// missing keys or zero counts. Binary mode keeps the bytes as they are on disk, which the
// comparison with the compiled-in bytes needs.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads "key=value" lines; '#' starts a comment line. Repeated keys keep the
// last value.
std::map<std::string, std::string> ReadMeta(const std::string& name) {
  std::map<std::string, std::string> meta;
  std::istringstream in(ReadText(ResourcesFile(name)));
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". Spaces are kept on
    // both sides.
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    meta[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return meta;
}

// A missing key is recorded as a failure and gives -1, so the calling test goes on to its other
// checks. A value that does not start with a number makes std::stoi throw, which ends that test.
int MetaInt(const std::map<std::string, std::string>& meta, const std::string& key) {
  const auto it = meta.find(key);
  EXPECT_NE(it, meta.end()) << key;
  return it == meta.end() ? -1 : std::stoi(it->second);
}

// One line of the converter's report: an item in index order of its
// collection and how it is drawn. The report's closing list of traced items
// ("traced <collection> <name> ...") repeats them with their cells.
struct ReportItem {
  std::string collection;
  std::string name;
  std::string source;
};

std::vector<ReportItem> ReadReport() {
  std::vector<ReportItem> items;
  std::istringstream report(ReadText(ResourcesFile("velmar.pslb.report.txt")));
  std::string line;
  while (std::getline(report, line)) {
    // The rfind with position 0 is a prefix test. It drops the closing list, whose lines would
    // otherwise be read as items of a collection named "traced".
    if (line.empty() || line[0] == '#' || line.rfind("traced ", 0) == 0) continue;
    std::istringstream fields(line);
    ReportItem item;
    // Text after the third word is ignored. A line with fewer words leaves the remaining fields
    // empty, and the lookup by collection or name then reports it.
    fields >> item.collection >> item.name >> item.source;
    items.push_back(item);
  }
  return items;
}

// A failed load is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller has to check the size before it uses the view, as SetUp does.
ResourceView Resource(const char16_t* name) {
  ResourceView view;
  EXPECT_TRUE(LoadModuleResource(u"", name, u"VELMAR_RES", view)) << "resource missing";
  return view;
}

// Nothing is copied: the result borrows the resource's memory and is good for as long as that
// memory is.
std::string_view Bytes(const ResourceView& view) {
  return std::string_view(reinterpret_cast<const char*>(view.data), static_cast<size_t>(view.size));
}

class CompiledResourcesTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here keeps gtest from running the test body, so the tests use lib_ and
  // dict_ without asking whether they loaded. gtest builds a new fixture for each test, so the
  // tests share no loaded state.
  void SetUp() override {
    const ResourceView pslb = Resource(u"IDR_VELMAR_PSLB");
    const ResourceView dict = Resource(u"IDR_VELMAR_DICT");
    ASSERT_GT(pslb.size, 0);
    ASSERT_GT(dict.size, 0);
    pslbBytes_ = Bytes(pslb);
    dictBytes_ = Bytes(dict);
    MemReader libReader(pslb.data, pslb.size);
    ASSERT_TRUE(lib_.Read(&libReader, nullptr));
    MemReader dictReader(dict.data, dict.size);
    ASSERT_TRUE(dict_.Read(&dictReader));
  }

  std::string_view pslbBytes_;
  std::string_view dictBytes_;
  PresLib lib_;
  S57Dictionary dict_;
};

// Three things have to agree: the bytes in the program, the hash and length in the meta file, and
// the file in the source tree. A resource file changed without a new converter run, or a program
// built from older files, fails here. A key missing from at() throws and ends the test.
TEST_F(CompiledResourcesTest, AreTheFilesTheConverterRecorded) {
  const auto pslbMeta = ReadMeta("velmar.pslb.meta");
  const auto dictMeta = ReadMeta("velmar.dict.meta");
  EXPECT_EQ(pslbMeta.at("converter"), S52Converter::kVersion);
  EXPECT_EQ(Sha256Hex(pslbBytes_), pslbMeta.at("output.sha256"));
  EXPECT_EQ(static_cast<int>(pslbBytes_.size()), MetaInt(pslbMeta, "output.bytes"));
  EXPECT_EQ(Sha256Hex(dictBytes_), dictMeta.at("output.sha256"));
  EXPECT_EQ(static_cast<int>(dictBytes_.size()), MetaInt(dictMeta, "output.bytes"));
  // The files in resources/ are the ones compiled in.
  EXPECT_EQ(ReadText(ResourcesFile("velmar.pslb")), pslbBytes_);
  EXPECT_EQ(ReadText(ResourcesFile("velmar.dict")), dictBytes_);
}

TEST_F(CompiledResourcesTest, LibraryHoldsEveryItemOfTheSourceAndThreePalettes) {
  const auto meta = ReadMeta("velmar.pslb.meta");
  EXPECT_EQ(lib_.version, MetaInt(meta, "library.version"));
  // Every distinct name of the source, plus the contour-label digits it lacks.
  EXPECT_EQ(lib_.symbols.size(), MetaInt(meta, "source.symbol_names") + MetaInt(meta, "library.symbols.generated"));
  EXPECT_EQ(lib_.linestyles.size(), MetaInt(meta, "source.linestyle_names"));
  EXPECT_EQ(lib_.patterns.size(), MetaInt(meta, "source.pattern_names"));
  // The same total reached the other way, by how the symbols are drawn. With the sum above it
  // means that vector plus traced symbols make up the names of the source, and the generated ones
  // come on top.
  EXPECT_EQ(lib_.symbols.size(), MetaInt(meta, "library.symbols.vector") + MetaInt(meta, "library.symbols.traced") +
                                     MetaInt(meta, "library.symbols.generated"));

  // The report lists every item in index order with how it is drawn.
  std::map<std::string, const Symbols*> collections = {
      {"symbol", &lib_.symbols}, {"linestyle", &lib_.linestyles}, {"pattern", &lib_.patterns}};
  // The index expected for the next report line of each collection, starting at 0. The third
  // "symbol" line must be item 2, however many lines of other collections stand between.
  std::map<std::string, int32_t> next;
  std::map<std::string, int> bySource;
  for (const ReportItem& r : ReadReport()) {
    const std::string line = r.collection + " " + r.name + " " + r.source;
    // Checked before the map is indexed: operator[] would add an unknown collection with a null
    // pointer, and the next line would dereference it.
    ASSERT_EQ(collections.count(r.collection), 1u) << line;
    const Symbols& items = *collections[r.collection];
    // Find must give the counter's value before the next statement advances it. A name listed
    // twice fails here, since Find has one answer for a name while the counter has moved on.
    EXPECT_EQ(items.Find(r.name), next[r.collection]) << line;
    const Symbol* item = items.At(next[r.collection]++);
    ASSERT_NE(item, nullptr) << line;
    EXPECT_FALSE(item->strokes.empty()) << line;
    ++bySource[r.collection + " " + r.source];
  }
  // The loop proves that the listed items are in the library; these counts prove that the library
  // has no item the report leaves out. An unreadable report leaves the counters at 0 and is caught
  // here too.
  EXPECT_EQ(next["symbol"], lib_.symbols.size());
  EXPECT_EQ(next["linestyle"], lib_.linestyles.size());
  EXPECT_EQ(next["pattern"], lib_.patterns.size());
  EXPECT_EQ(bySource["symbol vector"], MetaInt(meta, "library.symbols.vector"));
  EXPECT_EQ(bySource["symbol traced"], MetaInt(meta, "library.symbols.traced"));
  EXPECT_EQ(bySource["pattern traced"], MetaInt(meta, "library.patterns.traced"));
  EXPECT_EQ(bySource["symbol generated"], MetaInt(meta, "library.symbols.generated"));

  // Three palettes over the same colour names, with the source's values.
  EXPECT_EQ(static_cast<int>(lib_.colors.names.size()), MetaInt(meta, "library.colours"));
  ASSERT_EQ(lib_.colors.tables.size(), 3u);
  for (uint8_t palette : {0, 1, 2}) {
    const ColorTable* table = lib_.colors.Table(palette);
    ASSERT_NE(table, nullptr) << int(palette);
    // One entry per colour name in each table, so an index from IndexOf fits whichever palette is
    // selected.
    EXPECT_EQ(table->count(), static_cast<int32_t>(lib_.colors.names.size()));
  }
  EXPECT_EQ(lib_.colors.IndexOf("NODTA"), 0);
  EXPECT_EQ(lib_.colors.IndexOf("CHBLK"), 2);
  EXPECT_EQ(lib_.colors.IndexOf("BKAJ2"), 62);
  const Color* chblkDay = lib_.colors.Table(0)->Find("CHBLK");
  const Color* depdwNight = lib_.colors.Table(2)->Find("DEPDW");
  ASSERT_NE(chblkDay, nullptr);
  ASSERT_NE(depdwNight, nullptr);
  EXPECT_EQ(*chblkDay, Color(7, 7, 7, 255));
  // DEPDW tells the palettes apart: 212,234,238 in palette 0 but 7,7,7 in palettes 1 and 2. A day
  // table swapped with either of the others fails.
  EXPECT_EQ(*depdwNight, Color(7, 7, 7, 255));
  EXPECT_EQ(*lib_.colors.Table(1)->Find("DEPDW"), Color(7, 7, 7, 255));
  EXPECT_EQ(*lib_.colors.Table(0)->Find("DEPDW"), Color(212, 234, 238, 255));
}

TEST_F(CompiledResourcesTest, WellKnownSymbolsResolveAndDigitSeriesAreConsecutive) {
  for (const std::string& name : S52Converter::WellKnownSymbols()) {
    // Index 0 is a valid item, so a name counts as found from 0 upwards.
    EXPECT_GE(lib_.symbols.Find(name), 0) << name;
  }
  for (const std::string& base : S52Converter::DigitSeries()) {
    const int32_t first = lib_.symbols.Find(base);
    ASSERT_GE(first, 0) << base;
    for (int digit = 0; digit < 10; ++digit) {
      std::string name = base;
      // Replaces the last character of the base: a base "X10" gives "X10" to "X19", expected at
      // first to first + 9. A digit's symbol can then be had by adding the digit to the index of
      // the series.
      name.back() = static_cast<char>('0' + digit);
      EXPECT_EQ(lib_.symbols.Find(name), first + digit) << name;
      const Symbol* s = lib_.symbols.At(first + digit);
      ASSERT_NE(s, nullptr);
      // Digits are drawn: some path has an opaque pen or brush.
      bool drawn = false;
      for (const auto& stroke : s->strokes) {
        // Strokes can be of other types than SkPath; those give null and are passed over. Pen and
        // brush are both optional, so each is tested before its alpha is read.
        const auto* path = dynamic_cast<const SkPath*>(stroke.get());
        drawn = drawn || (path != nullptr &&
                          ((path->pen && path->pen->alpha == 255) || (path->brush && path->brush->alpha == 255)));
      }
      EXPECT_TRUE(drawn) << name;
    }
  }
}

TEST_F(CompiledResourcesTest, DrawingsAreTheSourceDrawingsTranslated) {
  // The anchorage symbol, as drawn in the source:
  //   SPA;SW1;PU1264,789;PD1264,1291;SPA;SW1;PU1108,938;PD1412,938;SPA;SW1;
  //   PU1061,1188;PD1167,1292;PD1365,1292;PD1463,1191;  (A = CHMGD)
  const Symbol* anchor = lib_.symbols.At(lib_.symbols.Find("ACHARE02"));
  ASSERT_NE(anchor, nullptr);
  // The pivot is stored beside the drawing and not subtracted from it: the path below still has
  // the coordinates of the source.
  EXPECT_EQ(anchor->pivot, (ShortPoint{1267, 1052}));
  ASSERT_EQ(anchor->strokes.size(), 1u);
  const auto& path = static_cast<const SkPath&>(*anchor->strokes[0]);
  ASSERT_TRUE(path.pen.has_value());
  EXPECT_EQ(path.pen->colorName, "CHMGD");
  EXPECT_EQ(path.pen->width, 1);
  // PU becomes M and PD becomes L, and PD commands in a row are joined under one L, as in the last
  // three points. The three runs with the same pen and colour end up in a single path, hence the
  // one stroke.
  EXPECT_EQ(path.PathText(), "M1264,789;L1264,1291;M1108,938;L1412,938;M1061,1188;L1167,1292,1365,1292,1463,1191");

  // The deep-water route arrow: a 75 % transparent fill under an opaque outline.
  const Symbol* arrow = lib_.symbols.At(lib_.symbols.Find("DWRUTE51"));
  ASSERT_NE(arrow, nullptr);
  ASSERT_EQ(arrow->strokes.size(), 2u);
  const auto& fill = static_cast<const SkPath&>(*arrow->strokes[0]);
  const auto& outline = static_cast<const SkPath&>(*arrow->strokes[1]);
  ASSERT_TRUE(fill.brush.has_value());
  EXPECT_FALSE(fill.pen.has_value());
  // 75 % transparent leaves a quarter of 255, which is 63.75, held as 64.
  EXPECT_EQ(fill.brush->alpha, 64);
  EXPECT_EQ(fill.brush->colorName, "TRFCD");
  ASSERT_TRUE(outline.pen.has_value());
  EXPECT_EQ(outline.pen->alpha, 255);

  // The restricted-area boundary line style and a pattern with its spacing.
  const Symbol* restricted = lib_.linestyles.At(lib_.linestyles.Find("RESARE51"));
  ASSERT_NE(restricted, nullptr);
  EXPECT_FALSE(restricted->strokes.empty());
  const Pattern* airport = lib_.patterns.PatternAt(lib_.patterns.Find("AIRARE02"));
  ASSERT_NE(airport, nullptr);
  EXPECT_EQ(airport->fillType, 2);
  EXPECT_EQ(airport->spaceType, 0);
  EXPECT_EQ(airport->horzMin, 2000);
  EXPECT_EQ(airport->vertMax, 10000);
}

TEST_F(CompiledResourcesTest, DictionaryHasTheCatalogueWithS57Codes) {
  const auto meta = ReadMeta("velmar.dict.meta");
  EXPECT_EQ(static_cast<int>(dict_.classes.size()), MetaInt(meta, "library.classes"));
  EXPECT_EQ(static_cast<int>(dict_.attributes.size()), MetaInt(meta, "library.attributes"));
  // The same count must match the source rows as well: no attribute row is dropped, unlike the
  // classes below, where one is.
  EXPECT_EQ(static_cast<int>(dict_.attributes.size()), MetaInt(meta, "source.attributes.rows"));
  // Every class row but the one whose code repeats is kept.
  EXPECT_EQ(static_cast<int>(dict_.classes.size()), MetaInt(meta, "source.classes.rows") - 1);

  // DRGARE, DEPARE, COALNE, OBSTRN and UWTROC come back in the loader test as the codes in
  // WellKnownSymbols, so a change to one list has to be made in the other.
  const std::pair<const char*, int32_t> classes[] = {{"DRGARE", 46},  {"DEPARE", 42},  {"COALNE", 30},  {"OBSTRN", 86},
                                                     {"UWTROC", 153}, {"SOUNDG", 129}, {"M_COVR", 302}, {"ACHARE", 4},
                                                     {"TESARE", 135}, {"LIGHTS", 75}};
  for (const auto& [acronym, code] : classes) EXPECT_EQ(dict_.FindObjectClass(acronym), code) << acronym;
  const std::pair<const char*, int32_t> attributes[] = {
      {"DRVAL1", 87}, {"DRVAL2", 88}, {"VALSOU", 179}, {"QUASOU", 125}, {"VALDCO", 174}};
  for (const auto& [acronym, code] : attributes) {
    const S57DictEntry* entry = dict_.FindAttribute(acronym);
    ASSERT_NE(entry, nullptr) << acronym;
    EXPECT_EQ(entry->code, code) << acronym;
  }
  // Classes and attributes are looked up apart: DEPARE is class 42 and must not be found as an
  // attribute.
  EXPECT_EQ(dict_.FindAttribute("DEPARE"), nullptr);
}

// Symbols are judged by whether the painter finds bounds for them, line styles by a positive unit
// length, and patterns by whether a tile is made.
TEST_F(CompiledResourcesTest, EveryItemPutsPixelsDownThroughThePainter) {
  for (uint8_t palette : {0, 2}) {
    // A new painter for each palette, so nothing it made for the first can stand in for the
    // second.
    S52Painter painter;
    painter.library = &lib_;
    painter.SelectPalette(palette);
    ASSERT_NE(painter.colorTable, nullptr);
    for (int32_t i = 0; i < lib_.symbols.size(); ++i) {
      const std::string& name = lib_.symbols.At(i)->name;
      ShortRect bounds;
      EXPECT_TRUE(painter.GetSymbolBounds(i, 0, bounds, false)) << name << " in palette " << int(palette);
    }
    for (int32_t i = 0; i < lib_.linestyles.size(); ++i) {
      const CompiledLineStyle* style = painter.GetLineStyle(i);
      ASSERT_NE(style, nullptr) << lib_.linestyles.At(i)->name;
      EXPECT_GT(style->unitLength, 0) << lib_.linestyles.At(i)->name;
    }
    for (int32_t i = 0; i < lib_.patterns.size(); ++i) {
      const std::string& name = lib_.patterns.At(i)->name;
      EXPECT_NE(painter.GetPatternTile(i), nullptr) << name << " in palette " << int(palette);
    }
  }
}

TEST(PresentationLibraryLoaderTest, FindsTheCompiledInFilesAndResolvesTheWellKnownSymbols) {
  // The loaded library is shared by the whole process. Shutting it down first gives the test the
  // same start whether or not something loaded it before.
  ShutdownPresentationLibrary();
  InitPresentationLibrary();
  ASSERT_TRUE(PresentationLibraryLoaded());
  ASSERT_NE(LoadedPresLib(), nullptr);
  ASSERT_NE(LoadedDictionary(), nullptr);
  ResourceView pslb = Resource(u"IDR_VELMAR_PSLB");
  PresLib fromResource;
  MemReader reader(pslb.data, pslb.size);
  ASSERT_TRUE(fromResource.Read(&reader, nullptr));
  // A second copy, read straight from the resource, gives the symbol count to expect of the loaded
  // one.
  EXPECT_EQ(LoadedPresLib()->symbols.size(), fromResource.symbols.size());

  const WellKnownSymbols& wk = GetWellKnownSymbols();
  const PresLib& lib = *LoadedPresLib();
  const char* series[] = {"SOUNDS", "SOUNDG"};
  const int16_t* families[] = {wk.soundsFamily, wk.soundgFamily};
  for (int set = 0; set < 2; ++set) {
    for (int f = 0; f < 6; ++f) {
      // Family f starts at the symbol whose name ends in f and "0": for f = 3 in the first series
      // that is "SOUNDS30".
      EXPECT_EQ(families[set][f], lib.symbols.Find(std::string(series[set]) + std::to_string(f) + "0"))
          << series[set] << f;
      // Needed beside the equality, which would also hold if both sides were the same "not found"
      // value.
      EXPECT_GE(families[set][f], 0) << series[set] << f;
    }
  }
  // Seven families here against six for the soundings, so the last name looked up is "SAFCON60".
  for (int f = 0; f < 7; ++f) {
    EXPECT_EQ(wk.safconFamily[f], lib.symbols.Find("SAFCON" + std::to_string(f) + "0")) << f;
    EXPECT_GE(wk.safconFamily[f], 0) << f;
  }
  for (int16_t index : {wk.soundsA1, wk.soundsB1, wk.soundsC2, wk.soundgB1, wk.soundgC2}) EXPECT_GE(index, 0);
  EXPECT_EQ(wk.drgareCode, 46);
  EXPECT_EQ(wk.depareCode, 42);
  EXPECT_EQ(wk.coalneCode, 30);
  EXPECT_EQ(wk.obstrnCode, 86);
  EXPECT_EQ(wk.uwtrocCode, 153);
  // Comes last because lib refers to the loaded library itself, and it leaves nothing loaded for
  // tests that follow.
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
