#include "s52/pres_lib.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "s52/byte_cursor.h"
#include "s52/pslb_packer.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

bool ReadBytes(PresLib& lib, const std::vector<uint8_t>& bytes, const ColourAdjusterMap* adjusters = nullptr) {
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return lib.Read(&reader, adjusters);
}

void ExpectEmpty(const PresLib& lib) {
  EXPECT_EQ(lib.version, 0);
  EXPECT_TRUE(lib.colors.names.empty());
  EXPECT_TRUE(lib.colors.nameIndex.empty());
  EXPECT_TRUE(lib.colors.tables.empty());
  EXPECT_EQ(lib.symbols.size(), 0);
  EXPECT_EQ(lib.linestyles.size(), 0);
  EXPECT_EQ(lib.patterns.size(), 0);
}

// Offsets into the packed sample library.
struct Layout {
  size_t tableCount;   // the i32 table count
  size_t firstTable;   // the first table's i32 length
  size_t tableLength;  // length of one table record including its length field
};

Layout SampleLayout(const std::vector<uint8_t>& bytes) {
  ByteCursor in(bytes, 8);
  int32_t sectionLength = 0;
  in.I32(sectionLength);
  Layout l;
  l.tableCount = 8 + 4 + static_cast<size_t>(sectionLength);
  l.firstTable = l.tableCount + 4;
  l.tableLength = 4 + 5 + 3 * 8;
  return l;
}

void PutI32At(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
  std::vector<uint8_t> le;
  PutI32(le, v);
  std::copy(le.begin(), le.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(PresLibTest, JsonToBinaryToLibraryToJsonIsIdentical) {
  const json authored = json::parse(testdata::SamplePresLibJson());
  std::vector<uint8_t> bytes = testdata::SamplePresLibBytes();
  ASSERT_FALSE(bytes.empty());

  PresLib lib;
  ASSERT_TRUE(ReadBytes(lib, bytes));
  EXPECT_EQ(lib.version, 20170405);
  EXPECT_EQ(lib.symbols.size(), 5);
  EXPECT_EQ(lib.linestyles.size(), 1);
  EXPECT_EQ(lib.patterns.size(), 1);
  EXPECT_EQ(PresLibToJson(lib), authored);

  // And the binary written from the read library is the same file.
  std::vector<uint8_t> again;
  WritePresLib(lib, again);
  EXPECT_EQ(again, bytes);
}

TEST(PresLibTest, LooksUpColoursSymbolsLineStylesAndPatternsByName) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib));
  EXPECT_EQ(lib.colors.IndexOf("CHBLK"), 1);
  EXPECT_EQ(lib.colors.IndexOf("NOSUCH"), -1);
  EXPECT_EQ(lib.colors.NameOf(7), "DNGHL");
  EXPECT_EQ(lib.colors.NameOf(8), "");
  EXPECT_EQ(lib.colors.NameOf(-1), "");
  ASSERT_NE(lib.colors.Table(1), nullptr);
  EXPECT_EQ(lib.colors.Table(3), nullptr);
  EXPECT_EQ(*lib.colors.Table(0)->Find("NODTA"), Color(171, 192, 177, 255));
  EXPECT_EQ(*lib.colors.Table(2)->At(7), Color(71, 27, 9, 255));
  EXPECT_EQ(lib.colors.Table(2)->At(8), nullptr);
  EXPECT_EQ(lib.colors.Table(2)->Find("NOSUCH"), nullptr);
  EXPECT_EQ(lib.colors.Table(0)->count(), 8);

  EXPECT_EQ(lib.symbols.Find("LIGHTS11"), 2);
  EXPECT_EQ(lib.symbols.At(2)->name, "LIGHTS11");
  EXPECT_EQ(lib.linestyles.Find("NAVARE51"), 0);
  EXPECT_EQ(lib.linestyles.Find("LIGHTS11"), -1);
  ASSERT_NE(lib.patterns.PatternAt(0), nullptr);
  EXPECT_EQ(lib.patterns.PatternAt(0)->horzMax, 1600);
  EXPECT_EQ(lib.patterns.PatternAt(0)->fillType, 2);
}

TEST(PresLibTest, AdjusterChangesOnlyItsPalette) {
  const ColourAdjusterMap adjusters = {{1, DarkPaletteAdjuster}};
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib, &adjusters));
  EXPECT_EQ(*lib.colors.Table(0)->Find("NODTA"), Color(171, 192, 177, 255));
  EXPECT_EQ(*lib.colors.Table(1)->Find("NODTA"), Color(56, 61, 55).AdjustBrightness(2.0));
  EXPECT_EQ(*lib.colors.Table(1)->Find("NODTA"), Color(112, 122, 110, 255));
  EXPECT_EQ(*lib.colors.Table(2)->Find("NODTA"), Color(7, 7, 7, 255));

  // The process-wide adjusters are what the plain Read applies; the adjuster
  // sees each colour's name.
  std::vector<std::string> seen;
  SetColourAdjusters({{2, [&](std::string_view name, Color c) {
                         seen.emplace_back(name);
                         return Color(1, 2, 3, c.a);
                       }}});
  const std::vector<uint8_t> bytes = testdata::SamplePresLibBytes();
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  const bool ok = lib.Read(&reader);
  SetColourAdjusters({});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*lib.colors.Table(2)->Find("CHRED"), Color(1, 2, 3, 255));
  EXPECT_EQ(*lib.colors.Table(0)->Find("CHRED"), Color(241, 84, 105, 255));
  EXPECT_EQ(seen, lib.colors.names);
}

TEST(PresLibTest, HeaderMagicMustMatchButTheFourthByteIsIgnored) {
  std::vector<uint8_t> bytes = testdata::SamplePresLibBytes();
  bytes[3] = 7;
  PresLib lib;
  EXPECT_TRUE(ReadBytes(lib, bytes));
  bytes[1] = 'X';
  EXPECT_FALSE(ReadBytes(lib, bytes));
  ExpectEmpty(lib);

  EXPECT_FALSE(lib.Read(nullptr));
  MemReader closed;
  EXPECT_FALSE(lib.Read(&closed));
}

TEST(PresLibTest, ColourTableFaultsFailTheWholeLibrary) {
  const std::vector<uint8_t> good = testdata::SamplePresLibBytes();
  const Layout l = SampleLayout(good);
  PresLib lib;

  // A table whose colour count is one less than the number of names.
  std::vector<uint8_t> shortTable = good;
  PutI32At(shortTable, l.firstTable + 4 + 1, 7);
  EXPECT_FALSE(ReadBytes(lib, shortTable));
  ExpectEmpty(lib);

  // Two tables with palette id 2.
  std::vector<uint8_t> twice = good;
  twice[l.firstTable + 4] = 2;
  EXPECT_FALSE(ReadBytes(lib, twice));
  ExpectEmpty(lib);

  // A table count of 0: no tables, the rest still loads.
  std::vector<uint8_t> none(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(l.tableCount));
  PutI32(none, 0);
  none.insert(none.end(), good.begin() + static_cast<std::ptrdiff_t>(l.firstTable + 3 * l.tableLength), good.end());
  ASSERT_TRUE(ReadBytes(lib, none));
  EXPECT_TRUE(lib.colors.tables.empty());
  EXPECT_EQ(lib.colors.Table(0), nullptr);
  EXPECT_EQ(lib.colors.names.size(), 8u);
  EXPECT_EQ(lib.symbols.size(), 5);

  // A table count of -1 means no tables as well.
  PutI32At(none, l.tableCount, -1);
  EXPECT_TRUE(ReadBytes(lib, none));
}

TEST(PresLibTest, CorruptLengthsAndTruncationFailWithoutReadingPastTheFile) {
  const std::vector<uint8_t> good = testdata::SamplePresLibBytes();
  const Layout l = SampleLayout(good);
  PresLib lib;
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ReadBytes(lib, cut)) << n;
  }
  ExpectEmpty(lib);

  struct Case {
    size_t at;
    int32_t value;
  } cases[] = {
      {8, 0},           // colour-name section length not above 0
      {8, 0x7FFFFFFF},  // section longer than the file
      {12, 1000},       // more names than the section holds
      {12, -1},
      {l.firstTable, 0},  // table length not above 0
      {l.firstTable, 4},  // table too short for its header
      {l.firstTable, 0x7FFFFFF0},
      {l.firstTable + 3 * l.tableLength, 0x7FFFFFFF},  // symbol count beyond the file
      {l.firstTable + 3 * l.tableLength + 4, -5},      // record length not above 0
      {l.firstTable + 3 * l.tableLength + 4, 3},       // record too short for its symbol
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    PutI32At(bad, c.at, c.value);
    EXPECT_FALSE(ReadBytes(lib, bad)) << c.at << " = " << c.value;
    ExpectEmpty(lib);
  }
}

TEST(PresLibTest, RepeatedColourNameMapsToItsLaterPosition) {
  json doc = json::parse(testdata::SamplePresLibJson());
  doc["colors"]["names"][5] = "CHBLK";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(PackPresLib(doc.dump(), bytes, error)) << error;
  PresLib lib;
  ASSERT_TRUE(ReadBytes(lib, bytes));
  EXPECT_EQ(lib.colors.names.size(), 8u);
  EXPECT_EQ(lib.colors.IndexOf("CHBLK"), 5);
  EXPECT_EQ(lib.colors.NameOf(1), "CHBLK");
}

// Symbol calls that would recurse without end are left unresolved when the
// library loads, through any loader.
TEST(PresLibTest, CyclicAndTooDeepSymbolCallsAreTreatedAsMissing) {
  auto call = [](const std::string& name) { return json{{"at", "0,0"}, {"symbolName", name}}; };
  auto path = json{{"pen", "255,CHBLK,1"}, {"path", "M0,0;L10,10"}};
  auto sym = [&](const std::string& name, json strokes) {
    return json{{"name", name}, {"pivot", "0,0"}, {"strokes", std::move(strokes)}};
  };
  json doc = json::parse(testdata::SamplePresLibJson());
  json& symbols = doc["symbols"];
  symbols.push_back(sym("SELF0001", json::array({path, call("SELF0001")})));
  symbols.push_back(sym("RINGA001", json::array({path, call("RINGB001")})));
  symbols.push_back(sym("RINGB001", json::array({call("RINGC001"), path})));
  symbols.push_back(sym("RINGC001", json::array({call("RINGA001")})));
  symbols.push_back(sym("INTO0001", json::array({call("RINGB001"), call("BOYLAT13")})));
  // A chain CHAIN000 -> CHAIN001 -> ... -> CHAIN020.
  auto chain = [](int i) {
    std::string digits = std::to_string(i);
    return "CHAIN" + std::string(3 - digits.size(), '0') + digits;
  };
  for (int i = 0; i <= 20; ++i) {
    symbols.push_back(sym(chain(i), i < 20 ? json::array({path, call(chain(i + 1))}) : json::array({path})));
  }
  doc["linestyles"].push_back(sym("LOOPLINE", json::array({call("SELF0001"), call("CHAIN004"), call("CHAIN005")})));

  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(PackPresLib(doc.dump(), bytes, error)) << error;
  PresLib fromBinary;
  ASSERT_TRUE(ReadBytes(fromBinary, bytes));
  PresLib fromJson;
  ASSERT_TRUE(PresLibFromJson(doc, fromJson, error)) << error;

  for (const PresLib* lib : {&fromBinary, &fromJson}) {
    auto callOf = [&](const Symbols& c, const char* name, size_t stroke) {
      const Symbol* s = c.At(c.Find(name));
      return s == nullptr ? nullptr : static_cast<const SkSC*>(s->strokes.at(stroke).get());
    };
    EXPECT_EQ(callOf(lib->symbols, "SELF0001", 1)->Called(lib), nullptr);
    EXPECT_EQ(callOf(lib->symbols, "RINGA001", 1)->Called(lib), nullptr);
    EXPECT_EQ(callOf(lib->symbols, "RINGB001", 0)->Called(lib), nullptr);
    EXPECT_EQ(callOf(lib->symbols, "RINGC001", 0)->Called(lib), nullptr);
    // A call into a cycle from outside it is kept: the called symbol is finite
    // once its own cyclic call is cut.
    const SkSC* into = callOf(lib->symbols, "INTO0001", 0);
    ASSERT_NE(into->Called(lib), nullptr);
    EXPECT_EQ(into->Called(lib)->name, "RINGB001");
    EXPECT_NE(callOf(lib->symbols, "TOPMAR02", 1)->Called(lib), nullptr);
    // The chain is cut where it would nest deeper than the limit: CHAIN004
    // reaches the end through exactly the limit of nested calls, so CHAIN003's
    // call is cut and the symbols above it nest less.
    auto chainDepth = [&](const char* from) {
      int depth = 0;
      for (const Symbol* s = lib->symbols.At(lib->symbols.Find(from)); s != nullptr;) {
        const SkSC* next = s->strokes.size() > 1 ? static_cast<const SkSC*>(s->strokes[1].get()) : nullptr;
        s = next == nullptr ? nullptr : next->Called(lib);
        if (s != nullptr) ++depth;
      }
      return depth;
    };
    EXPECT_EQ(chainDepth("CHAIN004"), kMaxSymbolCallDepth);
    EXPECT_EQ(callOf(lib->symbols, "CHAIN003", 1)->Called(lib), nullptr);
    EXPECT_EQ(chainDepth("CHAIN000"), 3);
    // A line style counts as one more level.
    EXPECT_EQ(callOf(lib->linestyles, "LOOPLINE", 0)->Called(lib)->name, "SELF0001");
    EXPECT_EQ(callOf(lib->linestyles, "LOOPLINE", 1)->Called(lib), nullptr);
    EXPECT_EQ(callOf(lib->linestyles, "LOOPLINE", 2)->Called(lib)->name, "CHAIN005");

    // Bounds finish and count only the resolved geometry.
    const Symbol* self = lib->symbols.At(lib->symbols.Find("SELF0001"));
    EXPECT_EQ(SymbolBounds(self->strokes, lib), (ShortRect{-10, -10, 20, 20}));
    const Symbol* ring = lib->symbols.At(lib->symbols.Find("RINGA001"));
    EXPECT_EQ(SymbolBounds(ring->strokes, lib), (ShortRect{-10, -10, 20, 20}));
  }
}

}  // namespace
}  // namespace Velmar
