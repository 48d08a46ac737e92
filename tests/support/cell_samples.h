#pragma once

// Chart cells made with the cell writer for tests, fuzz seeds and benchmarks.
// Header-only so that only programs that link the chart library include it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/cell_geometry.h"
#include "chart/cell_cipher_key.h"
#include "chart/cell_writer.h"
#include "core/geodesy.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar::testdata {

// Object classes and attribute codes of the sample cell.
inline constexpr int32_t kClassLights = 75;
inline constexpr int32_t kClassDepcnt = 43;
inline constexpr int32_t kClassAchare = 4;
inline constexpr int32_t kClassSoundg = 129;
inline constexpr int32_t kClassMcovr = 302;
inline constexpr int32_t kClassBuoy = 17;
inline constexpr int32_t kAttrObjnam = 116;
inline constexpr int32_t kAttrCatcov = 18;
inline constexpr int32_t kAttrColour = 75;
inline constexpr int32_t kAttrValsou = 179;

// The groups of the sample cell, in order.
enum SampleGroup : int32_t {
  kPointGroup = 0,
  kSoundingGroup,
  kLineGroup,
  kAreaGroup,
  kCoverageGroup,
  kGridGroup,
  kSampleGroupCount
};
inline constexpr int32_t kGridSide = 8;  // the grid group holds 8 x 8 points, 100 units apart

inline std::array<uint8_t, CellCipherKey::kKeySize> SampleKeyBytes(uint8_t seed = 1) {
  std::array<uint8_t, CellCipherKey::kKeySize> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed * 37 + i * 11);
  return key;
}

inline CellWriter::Attribute Attr(int32_t code, std::string text) { return {code, std::move(text)}; }

// The lookups: 1 an area fill (ACHARE's first: gains the OBJNAM text), 2 a
// fill with a TE (ACHARE's second: keeps its own text), 3 a point symbol.
inline void AddSampleLookups(CellWriter& w, const PresLib* lib) {
  auto ac = std::make_unique<InstAC>();
  ac->colour = LookupColourIndex(lib, "CHGRD");
  w.AddLookup(5, 1, 2, 26220, MakeInstList(std::move(ac)), lib);

  InstList withText;
  auto fill = std::make_unique<InstAC>();
  fill->colour = LookupColourIndex(lib, "CHYLW");
  withText.Append(std::move(fill));
  auto te = std::make_unique<InstTE>();
  te->text = "%s";
  te->attributes = {"OBJNAM"};
  te->colour = LookupColourIndex(lib, "CHBLK");
  withText.Append(std::move(te));
  w.AddLookup(6, 0, 1, 26220, withText, lib);

  auto sy = std::make_unique<InstSY>();
  sy->symbol = LookupSymbolIndex(lib, "BOYLAT13");
  w.AddLookup(8, 1, 1, 27000, MakeInstList(std::move(sy)), lib);
}

// A cell of every kind of group: points with context kinds 1 and 2,
// soundings, lines over shared and reversed edges with a kind-4 record,
// ACHARE areas of one and of two rings (sizes 3 and 2) with a kind-3 record,
// two coverage areas (CATCOV 1 and 2) and a grid of 64 points whose index has
// two levels (fan-out 2). Every feature has a feature key.
inline CellWriter MakeSampleWriter(const PresLib* lib, const CellCipherKey* key = nullptr, int32_t version = 20180101) {
  CellWriter::Options o;
  o.version = version;
  o.kind = 2;
  o.soundingDivisor = 100;
  o.cellBoxM = RectD(0, 0, 50, 40);
  o.indexFanout = 2;
  o.key = key;
  o.headerWord52 = 52;
  o.headerWords96[0] = 96;
  o.headerWords96[1] = 100;
  o.headerByte106 = 106;
  o.headerByte116 = 116;
  CellWriter w(o);
  AddSampleLookups(w, lib);

  const int32_t e0 = w.AddEdge(std::vector<IntPoint>{{0, 0}, {1000, 0}, {1000, 1000}});
  const int32_t e1 = w.AddEdge(std::vector<IntPoint>{{1000, 1000}, {0, 1000}, {0, 0}});
  const int32_t e2 = w.AddEdge(std::vector<IntPoint>{{1000, 1000}, {500, 1000}});
  const int32_t e3 = w.AddEdge(std::vector<IntPoint>{{500, 1000}, {0, 1000}, {0, 0}});
  const int32_t e4 = w.AddEdge(std::vector<IntPoint>{{200, 200}, {400, 200}, {400, 400}});
  const int32_t e5 = w.AddEdge(std::vector<IntPoint>{{200, 200}, {200, 400}, {400, 400}});

  const int32_t points = w.AddGroup(kClassLights, 1, 3, 0, 12000);
  {
    CellWriter::Feature f;
    f.position = {500, 500};
    f.pointFlags = 0x13;
    f.attributes = {Attr(kAttrObjnam, "North light"), Attr(kAttrColour, "1,3,40"), Attr(kAttrColour, "2/5")};
    auto ctx = std::make_shared<CellGeometryKind2>();
    ctx->items = {{1.5, 2.5}, {-3.0, kUnsetValue}};
    f.context = ctx;
    f.key = FeatureKey{1, 10, 1};
    f.opaqueArrays[0] = {0x1122334455667788ull};
    w.AddFeature(points, std::move(f));
  }
  {
    CellWriter::Feature f;
    f.position = {2000, 2000};
    f.pointFlags = 0x02;
    auto ctx = std::make_shared<CellGeometryKind1>();
    ctx->onFloatingObject = 1;
    f.context = ctx;
    f.key = FeatureKey{2, 10, 1};
    w.AddFeature(points, std::move(f));
  }

  const int32_t soundings = w.AddGroup(kClassSoundg, 1);
  const IntPoint soundingAt[3] = {{100, 100}, {3000, 3000}, {100, 3000}};
  for (int i = 0; i < 3; ++i) {
    CellWriter::Feature f;
    f.position = soundingAt[i];
    f.storedDepth = 1234 + i;
    f.pointFlags = i == 0 ? 0x40 : 0x80;
    f.attributes = {Attr(kAttrValsou, std::to_string((1234 + i) / 100.0))};
    f.key = FeatureKey{100u + uint32_t(i), 1, 2};
    w.AddFeature(soundings, std::move(f));
  }

  const int32_t lines = w.AddGroup(kClassDepcnt, 2, 1);
  {
    CellWriter::Feature f;  // (0,0) (1000,0) (1000,1000) (500,1000)
    f.edges = {{e0, 0x01}, {e2, 0x12}};
    f.geometryFlags = 0x10;
    auto ctx = std::make_shared<CellGeometryKind4>();
    ctx->nibbles = {0x3, 0x1};
    ctx->values = {5.0, 10.0, 20.0};
    f.context = ctx;
    f.key = FeatureKey{3, 10, 1};
    w.AddFeature(lines, std::move(f));
  }
  {
    CellWriter::Feature f;  // (500,1000) (1000,1000) (1000,0) (0,0)
    f.edges = {{e2, 0x20}, {e0, 0x20}};
    f.key = FeatureKey{4, 10, 1};
    w.AddFeature(lines, std::move(f));
  }

  const int32_t areas = w.AddGroup(kClassAchare, 3, 1, 2);
  {
    CellWriter::Feature f;  // one ring
    f.edges = {{e0, 0}, {e1, 0}};
    f.attributes = {Attr(kAttrObjnam, "Anchorage A")};
    f.key = FeatureKey{5, 10, 1};
    w.AddFeature(areas, std::move(f));
  }
  {
    CellWriter::Feature f;  // rings of 3 and 2 edges, the last one reversed
    f.edges = {{e0, 0}, {e2, 0}, {e3, 0}, {e4, 0}, {e5, 0x20}};
    f.ringSizes = {3, 2};
    auto ctx = std::make_shared<CellGeometryKind3>();
    ctx->flags = 1;
    ctx->depthsM = {2.5, kUnsetValue};
    f.context = ctx;
    f.key = FeatureKey{6, 10, 1};
    w.AddFeature(areas, std::move(f));
  }

  const int32_t coverage = w.AddGroup(kClassMcovr, 3);
  for (const char* catcov : {"1", "2"}) {
    CellWriter::Feature f;
    f.edges = {{e0, 0}, {e1, 0}};
    f.attributes = {Attr(kAttrCatcov, catcov)};
    w.AddFeature(coverage, std::move(f));
  }

  const int32_t grid = w.AddGroup(kClassBuoy, 1, 3);
  for (int32_t i = 0; i < kGridSide * kGridSide; ++i) {
    CellWriter::Feature f;
    f.position = {10000 + 100 * (i % kGridSide), 10000 + 100 * (i / kGridSide)};
    f.attributes = {Attr(kAttrObjnam, "B" + std::to_string(i))};
    w.AddFeature(grid, std::move(f));
  }
  return w;
}

inline std::vector<uint8_t> SampleCellBytes(const PresLib* lib, const CellCipherKey* key = nullptr,
                                            int32_t version = 20180101) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!MakeSampleWriter(lib, key, version).Build(bytes, why)) bytes.clear();
  return bytes;
}

}  // namespace Velmar::testdata
