/*
 * Takes paths, symbols, patterns and whole collections through their JSON and binary forms and
 * checks the bounding boxes worked out from them. A path is kept as a byte list of commands beside
 * a flat list of 16-bit coordinates, and the two must stay in step through loading, saving and
 * measuring. Loading is all or nothing: a rejected path, symbol or collection is left empty, even
 * if it held data before. The bounds tests cover paths, single arcs, the margin a pen adds and
 * symbols that call others through the library.
 */
#include "s52/symbol_lib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "s52/byte_cursor.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

json PathObject(const std::string& pen, const std::string& path) { return json{{"pen", pen}, {"path", path}}; }

json SymbolObject(const std::string& name, const std::string& pivot, json strokes) {
  return json{{"name", name}, {"pivot", pivot}, {"strokes", std::move(strokes)}};
}

// A pen is written as three pieces, alpha, colour and width, or as five with cap and join added.
// Missing ones load as cap 1 and join 0, and a pen with exactly these values is saved in the short
// form, so "255,CHBLK,1,1,0" comes back as "255,CHBLK,1".
TEST(SymbolLibTest, PenTextLoadsDefaultsAndWritesCapAndJoinOnlyWhenSet) {
  struct Case {
    const char* pen;
    uint8_t alpha, width, cap, join;
    const char* written;
  } cases[] = {
      {"255,CHBLK,2", 255, 2, 1, 0, "255,CHBLK,2"},
      {"255,CHBLK,2,2,1", 255, 2, 2, 1, "255,CHBLK,2,2,1"},
      {" 128 , CHBLK , 3 ", 128, 3, 1, 0, "128,CHBLK,3"},
      {"255,CHBLK,1,1,0", 255, 1, 1, 0, "255,CHBLK,1"},
  };
  for (const auto& c : cases) {
    SkPath p;
    ASSERT_TRUE(p.LoadJson(PathObject(c.pen, "M0,0"))) << c.pen;
    ASSERT_TRUE(p.pen.has_value());
    EXPECT_EQ(p.pen->alpha, c.alpha);
    EXPECT_EQ(p.pen->colorName, "CHBLK");
    EXPECT_EQ(p.pen->width, c.width);
    EXPECT_EQ(p.pen->cap, c.cap);
    EXPECT_EQ(p.pen->join, c.join);
    json out = json::object();
    p.SaveJson(out);
    EXPECT_EQ(out["pen"], c.written);
    EXPECT_FALSE(out.contains("brush"));
  }
}

TEST(SymbolLibTest, PathTextLoadsWithBlanksAndIsWrittenWithout) {
  SkPath p;
  ASSERT_TRUE(p.LoadJson(json{{"brush", "255,CHRED"}, {"path", "M 10, 20 ; L30,20,30,40 ;Z"}}));
  // L is followed by its number of points, here 2 for four values, while M and Z stand alone. The
  // coordinates carry no separators, so a reader must walk the commands to know which values
  // belong to which.
  EXPECT_EQ(p.commands, (std::vector<uint8_t>{'M', 'L', 2, 'Z'}));
  EXPECT_EQ(p.coords, (std::vector<int16_t>{10, 20, 30, 20, 30, 40}));
  EXPECT_FALSE(p.pen.has_value());
  json out = json::object();
  p.SaveJson(out);
  EXPECT_EQ(out["path"], "M10,20;L30,20,30,40;Z");
  EXPECT_EQ(out["brush"], "255,CHRED");
}

TEST(SymbolLibTest, EveryCommandRoundTripsThroughTextAndBinary) {
  const std::string text = "M-5,7;L1,2;A30,40,25,1,0;C1,2,3,4,5,6;Q-1,-2,-3,-4;Z;E0,0,10,20";
  SkPath p;
  ASSERT_TRUE(p.LoadJson(PathObject("10,CHBLK,4,3,2", text)));
  // A keeps its two flags in the command list, large arc first and counter-clockwise second, and
  // leaves its end point and radius to the coordinates. The numbers of values for M, C, Q and E
  // are fixed, so no count is stored for them.
  EXPECT_EQ(p.commands, (std::vector<uint8_t>{'M', 'L', 1, 'A', 1, 0, 'C', 'Q', 'Z', 'E'}));
  EXPECT_EQ(p.PathText(), text);

  std::vector<uint8_t> bytes;
  p.WriteBinary(bytes);
  SkPath back;
  ByteCursor in(bytes);
  ASSERT_TRUE(back.ReadBinary(in));
  // Reading must use up exactly what was written, or whatever follows on the same cursor would be
  // read from the wrong place.
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.commands, p.commands);
  EXPECT_EQ(back.coords, p.coords);
  EXPECT_EQ(back.pen, p.pen);
  EXPECT_FALSE(back.brush.has_value());
}

TEST(SymbolLibTest, LongLineIsStoredInGroupsOf255Points) {
  std::string text = "L";
  // Point i is (i, -i), so the last of the 1200 values is -599 and a lost or swapped value shows
  // up.
  for (int i = 0; i < 600; ++i) text += (i ? "," : "") + std::to_string(i) + "," + std::to_string(-i);
  SkPath p;
  ASSERT_TRUE(p.LoadJson(PathObject("255,CHBLK,1", text)));
  // The point count is a single byte, so 600 points are split as 255 + 255 + 90.
  EXPECT_EQ(p.commands, (std::vector<uint8_t>{'L', 255, 'L', 255, 'L', 90}));
  ASSERT_EQ(p.coords.size(), 1200u);
  EXPECT_EQ(p.coords[1199], -599);
  const std::string written = p.PathText();
  // An L at the very start is also written with a semicolon before it. The loader has to skip the
  // empty piece this makes, and the count below can find the groups by looking for the pair.
  EXPECT_EQ(written.rfind(";L", 0), 0u);
  size_t groups = 0;
  for (size_t pos = 0; (pos = written.find(";L", pos)) != std::string::npos; pos += 2) ++groups;
  EXPECT_EQ(groups, 3u);
  SkPath again;
  ASSERT_TRUE(again.LoadJson(PathObject("255,CHBLK,1", written)));
  EXPECT_EQ(again.commands, p.commands);
  EXPECT_EQ(again.coords, p.coords);
}

TEST(SymbolLibTest, InvalidPathsPensAndBrushesFailAndLeaveThePathEmpty) {
  const json bad[] = {
      PathObject("255,CHBLK,1", "L30,20,30"),  // odd number of values
      PathObject("255,CHBLK,1", "Z1"),         // Z followed by a character
      PathObject("255,CHBLK,1", "Z 1"),
      PathObject("255,CHBLK,1", "M1,2,3"),
      PathObject("255,CHBLK,1", "A1,2,3,4"),
      PathObject("255,CHBLK,1", "E1,2,3"),
      PathObject("255,CHBLK,1", "C1,2,3,4,5"),
      PathObject("255,CHBLK,1", "m1,2"),  // letters are upper case only
      PathObject("255,CHBLK,1", "X1,2"),
      PathObject("255,CHBLK", "M0,0"),      // 2 pen pieces
      PathObject("255,CHBLK,1,1", "M0,0"),  // 4 pen pieces
      json{{"brush", "255"}, {"path", "M0,0"}},
      json{{"brush", "255,CHRED,1"}, {"path", "M0,0"}},
      json{{"path", "M0,0"}},  // neither pen nor brush
      json{{"pen", 5}, {"path", "M0,0"}},
      json{{"pen", "255,CHBLK,1"}},  // no path
      json{{"pen", "255,CHBLK,1"}, {"path", 3}},
  };
  for (const json& obj : bad) {
    SkPath p;
    EXPECT_FALSE(p.LoadJson(obj)) << obj.dump();
    // A pen that was parsed before the fault must go as well: in the "M1,2,3" case the pen text is
    // valid, yet none may remain.
    EXPECT_FALSE(p.pen.has_value());
    EXPECT_TRUE(p.commands.empty() && p.coords.empty());
  }
}

TEST(SymbolLibTest, PathsWithoutValuesAreWrittenSoTheyLoadAgain) {
  // A lone Z, blanks around it, and an empty path all load; what is written
  // for them must load again, or the whole collection would be lost.
  for (const char* text : {" Z ", "Z", ""}) {
    SkPath p;
    ASSERT_TRUE(p.LoadJson(PathObject("255,CHBLK,1", text))) << text;
    json out = json::object();
    p.SaveJson(out);
    // The key has to be written even for an empty text, because an object without a path is
    // rejected on loading.
    ASSERT_TRUE(out.contains("path"));
    SkPath again;
    ASSERT_TRUE(again.LoadJson(out)) << out.dump();
    EXPECT_EQ(again.commands, p.commands);
  }
}

TEST(SymbolLibTest, PivotNeedsExactlyTwoNumbers) {
  const json strokes = json::array({PathObject("255,CHBLK,1", "M0,0")});
  Symbol s;
  EXPECT_TRUE(s.LoadJson(SymbolObject("A", " 12 , -7 ", strokes)));
  EXPECT_EQ(s.pivot, (ShortPoint{12, -7}));
  // The symbol still holds "A" from the load above, so the first bad pivot also shows that a
  // failure clears earlier content.
  for (const char* pivot : {"12", "1,2,3", ""}) {
    EXPECT_FALSE(s.LoadJson(SymbolObject("A", pivot, strokes))) << pivot;
    EXPECT_TRUE(s.name.empty());
    EXPECT_TRUE(s.strokes.empty());
  }
  EXPECT_FALSE(s.LoadJson(json{{"name", "A"}, {"strokes", strokes}}));
  EXPECT_FALSE(s.LoadJson(json{{"name", 1}, {"pivot", "0,0"}, {"strokes", strokes}}));
  EXPECT_FALSE(s.LoadJson(json{{"name", "A"}, {"pivot", "0,0"}, {"strokes", "x"}}));
  // One bad stroke fails the whole symbol. The first array holds a number instead of an object,
  // the second a call whose position has one number where two are needed.
  EXPECT_FALSE(s.LoadJson(SymbolObject("A", "0,0", json::array({1}))));
  EXPECT_FALSE(s.LoadJson(SymbolObject("A", "0,0", json::array({json{{"at", "1"}, {"symbolName", "B"}}}))));
}

TEST(SymbolLibTest, PatternNeedsSixIntegers) {
  json obj = SymbolObject("P", "0,0", json::array({PathObject("255,CHBLK,1", "M0,0")}));
  obj.update(
      json{{"fillType", 1}, {"spaceType", 257}, {"horzMin", -3}, {"horzMax", 70000}, {"vertMin", 4}, {"vertMax", 5}});
  Pattern p;
  ASSERT_TRUE(p.LoadJson(obj));
  // Integers too large for their field are cut down, not rejected: 257 - 256 = 1 and 70000 - 65536
  // = 4464.
  EXPECT_EQ(p.spaceType, 1);                     // kept in 8 bits
  EXPECT_EQ(p.horzMax, int16_t(70000 - 65536));  // kept in 16 bits
  EXPECT_EQ(p.horzMin, -3);

  json fraction = obj;
  // A fraction is refused although it is a JSON number. The pattern held fillType 1 from the load
  // before, so the 0 below shows that it was reset.
  fraction["vertMin"] = 4.5;
  EXPECT_FALSE(p.LoadJson(fraction));
  EXPECT_EQ(p.fillType, 0);
  json missing = obj;
  missing.erase("vertMax");
  EXPECT_FALSE(p.LoadJson(missing));
}

TEST(SymbolLibTest, DuplicateNamesFailTheWholeCollectionInBothForms) {
  const json strokes = json::array({PathObject("255,CHBLK,1", "M0,0")});
  const json array = json::array(
      {SymbolObject("A", "0,0", strokes), SymbolObject("B", "0,0", strokes), SymbolObject("A", "1,1", strokes)});
  Symbols symbols;
  // The first two symbols are valid by themselves, but the repeated "A" discards them too, along
  // with the name index.
  EXPECT_FALSE(symbols.LoadJson(array));
  EXPECT_EQ(symbols.size(), 0);
  EXPECT_TRUE(symbols.nameIndex.empty());

  // The same two names in the binary framing.
  Symbols two;
  ASSERT_TRUE(two.LoadJson(json::array({array[0], array[1]})));
  std::vector<uint8_t> bytes;
  two.WriteBinary(bytes);
  MemReader good(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(symbols.ReadBinary(good));
  EXPECT_EQ(symbols.Find("B"), 1);
  // Rename the second record's name "B" to "A".
  const size_t second = 4 + 4 + (bytes[4] | bytes[5] << 8) + 4;
  ASSERT_EQ(bytes[second + 2], 'B');
  bytes[second + 2] = 'A';
  MemReader dup(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The collection was filled by the good read, so it must end up empty and not keep the earlier
  // two symbols.
  EXPECT_FALSE(symbols.ReadBinary(dup));
  EXPECT_EQ(symbols.size(), 0);
}

TEST(SymbolLibTest, EveryTruncatedCollectionFailsCleanly) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib));
  std::vector<uint8_t> bytes;
  lib.patterns.WriteBinary(bytes);
  lib.symbols.WriteBinary(bytes);  // read as patterns below: only the first part counts
  // WriteBinary appends to its vector, so the size of the patterns alone is measured in a separate
  // one.
  const size_t patternsEnd = [&] {
    std::vector<uint8_t> only;
    lib.patterns.WriteBinary(only);
    return only.size();
  }();
  // Each cut, from no bytes at all up to one byte short, must be noticed; a collection cut between
  // two records still lacks one that its count announces.
  for (size_t n = 0; n < patternsEnd; ++n) {
    MemReader reader(bytes.data(), static_cast<int32_t>(n));
    Patterns p;
    EXPECT_FALSE(p.ReadBinary(reader)) << n;
    EXPECT_EQ(p.size(), 0);
  }
  // A stroke type other than 1 and 2 fails the record.
  Symbol s;
  std::vector<uint8_t> record;
  lib.symbols.At(0)->WriteBinary(record);
  const size_t typeAt = 2 + 8 + 2 + 2 + 2;  // name "BOYLAT13", pivot, stroke count
  // Stops the test if the record layout has changed, before a byte with another meaning is
  // altered.
  ASSERT_EQ(record[typeAt], Stroke::kPath);
  record[typeAt] = 3;
  ByteCursor in(record);
  EXPECT_FALSE(s.ReadBinary(in));
  EXPECT_TRUE(s.name.empty());
}

TEST(SymbolLibTest, WriteBinaryToFileMatchesTheBytes) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib));
  std::vector<uint8_t> expected;
  lib.symbols.WriteBinary(expected);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(lib.symbols.WriteBinary(f));
  // C requires repositioning between writing and reading on the same stream.
  std::rewind(f);
  // One byte of spare room lets the read reveal a file that is too long; with an exact buffer the
  // extra data would go unnoticed.
  std::vector<uint8_t> got(expected.size() + 1);
  EXPECT_EQ(std::fread(got.data(), 1, got.size(), f), expected.size());
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
  std::fclose(f);
  EXPECT_FALSE(lib.symbols.WriteBinary(static_cast<std::FILE*>(nullptr)));
}

// The margin is added on all four sides. It grows by about ten units per step of width, though not
// exactly, as width 3 gives 31. Width 0 counts like width 1, and join 1 raises the margin at width
// 1 from 10 to 100, since a sharp corner reaches far beyond its point.
TEST(SymbolLibTest, PenMarginFollowsWidthAndMiterJoin) {
  struct Case {
    const char* pen;
    int16_t margin;
  } cases[] = {
      {"255,CHBLK,1", 10}, {"255,CHBLK,2", 20}, {"255,CHBLK,3", 31}, {"255,CHBLK,0", 10}, {"255,CHBLK,1,1,1", 100}};
  for (const auto& c : cases) {
    SkPath p;
    ASSERT_TRUE(p.LoadJson(PathObject(c.pen, "M100,200;L300,400")));
    EXPECT_EQ(p.Bounds(nullptr), (ShortRect{100, 200, 300, 400}));
    // The arithmetic yields int, which braces do not narrow implicitly, hence the casts.
    EXPECT_EQ(p.PenBounds(nullptr), (ShortRect{int16_t(100 - c.margin), int16_t(200 - c.margin),
                                               int16_t(300 + c.margin), int16_t(400 + c.margin)}))
        << c.pen;
  }
  SkPath brushOnly;
  ASSERT_TRUE(brushOnly.LoadJson(json{{"brush", "255,CHRED"}, {"path", "M1,2;L3,4"}}));
  EXPECT_EQ(brushOnly.PenBounds(nullptr), brushOnly.Bounds(nullptr));
}

// Boxes are given as left, top, right, bottom, with y growing downwards. Curves are measured by
// their control points, which can give a box larger than the curve but not a smaller one. The half
// circle from (0, 0) to (200, 0) with radius 100 has its centre at (100, 0), so its top is at y
// -100.
TEST(SymbolLibTest, PathBoundsFollowTheCommands) {
  struct Case {
    const char* path;
    ShortRect box;
  } cases[] = {
      {"L50,60,70,-10", {0, -10, 70, 60}},  // not starting with M: includes (0, 0)
      {"M10,20;L30,5", {10, 5, 30, 20}},
      {"M100,100;M-5,300", {-5, 100, 100, 300}},
      {"E10,20,30,40", {10, 20, 30, 40}},
      {"M0,0;E-10,-20,5,5", {-10, -20, 5, 5}},
      {"M10,10;C0,50,60,-40,20,20", {0, -40, 60, 50}},  // control points count
      {"M0,0;Q100,-100,50,0", {0, -100, 100, 0}},
      {"Z", {0, 0, 0, 0}},                         // no values: empty box
      {"M0,0;A200,0,100,0,0", {0, -100, 200, 0}},  // clockwise half circle: over the top
      {"M0,0;A200,0,100,0,1", {0, 0, 200, 100}},   // counter-clockwise: underneath
  };
  for (const auto& c : cases) {
    SkPath p;
    ASSERT_TRUE(p.LoadJson(json{{"brush", "255,CHRED"}, {"path", c.path}})) << c.path;
    EXPECT_EQ(p.Bounds(nullptr), c.box) << c.path;
  }
}

// The box starts as the two end points and grows by the outermost points of the circle that the
// arc passes. The 270 degree arc around (100, 100) passes (200, 100) and (100, 200), which gives
// 200 for right and bottom. In the last case the centre is about 1.32 below the chord, so the top
// is at 1.32 - 2 = -0.68, rounded to -1.
TEST(SymbolLibTest, ArcBoundsAddTheExtremesOnTheDrawnArc) {
  struct Case {
    ShortPoint from, to;
    int16_t r;
    bool large, ccw;
    ShortRect box;
  } cases[] = {
      // Quarter circles between (100, 0) and (0, 100).
      {{100, 0}, {0, 100}, 100, false, false, {0, 0, 100, 100}},      // centre (0, 0)
      {{100, 0}, {0, 100}, 100, true, false, {0, 0, 200, 200}},       // centre (100, 100), 270 degrees
      {{100, 0}, {0, 100}, 100, false, true, {0, 0, 100, 100}},       // centre (100, 100), short way
      {{100, 0}, {0, 100}, 100, true, true, {-100, -100, 100, 100}},  // centre (0, 0), long way
      // Radius too small for the chord, zero radius, equal end points: ends only.
      {{0, 0}, {300, 0}, 100, false, false, {0, 0, 300, 0}},
      {{0, 0}, {30, 40}, 0, true, true, {0, 0, 30, 40}},
      {{5, 5}, {5, 5}, 50, true, false, {5, 5, 5, 5}},
      // Extremes are rounded half away from zero.
      {{0, 0}, {3, 0}, 2, false, false, {0, -1, 3, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArcBounds(c.from, c.to, c.r, c.large, c.ccw), c.box)
        << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y << " r " << c.r << " large " << c.large
        << " ccw " << c.ccw;
  }
}

TEST(SymbolLibTest, CallBoundsShiftTheCalledSymbolByItsPivot) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadSamplePresLib(lib));
  // BOYLAT13: pivot (500, 500), path box (400, 300)-(600, 700), pen width 1.
  const Symbol* top = lib.symbols.At(lib.symbols.Find("TOPMAR02"));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->strokes.size(), 2u);
  const Stroke& call = *top->strokes[1];
  ASSERT_EQ(call.type, Stroke::kSymbolCall);
  // at (300, 100) - pivot (500, 500) = (-200, -400).
  EXPECT_EQ(call.Bounds(&lib), (ShortRect{200, -100, 400, 300}));
  EXPECT_EQ(call.PenBounds(&lib), (ShortRect{190, -110, 410, 310}));
  // A call stores just a name, so without a library there is nothing to measure and the box is
  // empty.
  EXPECT_EQ(call.Bounds(nullptr), ShortRect{});
  // The ellipse has no pen, so the symbol's box is the union of the two.
  EXPECT_EQ(SymbolBounds(top->strokes, &lib), (ShortRect{190, -110, 410, 400}));
  EXPECT_EQ(SymbolBounds(StrokeList{}, &lib), ShortRect{});

  SkSC missing;
  // Loading takes no library, so an unknown name is accepted here and shows only when the call is
  // resolved.
  ASSERT_TRUE(missing.LoadJson(json{{"at", "1,2"}, {"symbolName", "NOSUCH01"}}));
  EXPECT_EQ(missing.Bounds(&lib), ShortRect{});
  EXPECT_EQ(missing.Called(&lib), nullptr);
}

}  // namespace
}  // namespace Velmar
