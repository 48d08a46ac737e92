// Runs every conditional symbology procedure over one feature built from the
// input: its geometry, attribute values (cells carry any text), symbology
// context record, edge flags, point quality and a few mariner settings. The
// procedures must stay within their bounds whatever the values (huge, not a
// number, out of range, empty), and every list they hand to the pass must
// stay owned exactly once.
//
// Input: byte 0 geometry, byte 1 point quality, byte 2 settings bits, byte 3
// context kind, byte 4 edge count; then the edge flags; then records of
// {attribute index byte, length byte, text}; the context record's doubles
// and nibbles are taken from the attribute bytes that follow.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chart/conditional_symbology.h"
#include "chart/render_context.h"
#include "chart/s57_draw.h"
#include "tests/support/cs_fixture.h"

namespace {

using namespace Velmar;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  double Double() {
    uint8_t bytes[8] = {};
    for (uint8_t& b : bytes) b = Byte();
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
};

std::shared_ptr<const CellGeometry> MakeContext(uint8_t kind, uint8_t count, Input& in) {
  switch (kind % 5) {
    case 1: {
      auto r = std::make_shared<CellGeometryKind1>();
      r->onFloatingObject = in.Byte();
      return r;
    }
    case 2: {
      auto r = std::make_shared<CellGeometryKind2>();
      const int n = in.Byte() % 4;
      for (int i = 0; i < n; ++i) {
        const double first = in.Double();
        r->items.push_back({first, in.Double()});
      }
      return r;
    }
    case 3: {
      auto r = std::make_shared<CellGeometryKind3>();
      r->flags = in.Byte() & 1;
      const int n = in.Byte() % 4;
      for (int i = 0; i < n; ++i) r->depthsM.push_back(in.Double());
      return r;
    }
    case 4: {
      auto r = std::make_shared<CellGeometryKind4>();
      for (int i = 0; i < count; ++i) r->nibbles.push_back(in.Byte() & 0x0F);
      const size_t wanted = r->ValueCount();
      const size_t values = wanted > 0 && (in.Byte() & 1) ? wanted - 1 : wanted;  // sometimes one short
      for (size_t i = 0; i < values; ++i) r->values.push_back(in.Double());
      return r;
    }
    default: return nullptr;
  }
}

void RunAll(const testdata::CsFixtureLibrary& fixture, S57Draw& pass, uint8_t geometry) {
  InstList out;
  const int32_t classes[] = {testdata::kCsDepare, testdata::kCsDrgare, testdata::kCsObstrn, testdata::kCsUwtroc,
                             testdata::kCsCoalne};
  for (int32_t objectClass : classes) CsDepare(pass, objectClass, 3, true, true, out);
  CsDepcnt(pass, 4);
  std::vector<uint16_t> symbols;
  CsSndfrmCurrent(100, symbols);
  CsSymins(out);
  for (int32_t objectClass : classes) {
    DangerItemParams params;
    params.category = 2;
    CsObstrn(pass, objectClass, geometry, params);
  }
  DangerItemParams wreck;
  CsWrecks(pass, geometry, wreck);
  uint8_t priority = 3;
  CsResare(pass, out, priority);
  out.Append(CsTopmar());
  CsSlconsLine(pass, 5, out, 0);
  CsSlconsArea(pass, 5);
  CsQualin(pass, testdata::kCsCoalne, 5, out, 0);
  out.Append(CsQuapnt(geometry));
  CsLights(out);
  std::string text;
  CsLitdsn(text);
  if (text.size() > 4096) std::abort();
  (void)fixture.Describe(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testdata::CsFixtureLibrary* fixture = new testdata::CsFixtureLibrary;
  // An object, not a leaked pointer: its cell's folder goes at exit.
  static testdata::CsFeatureLoader loader;
  UseCsEnvironment(&fixture->environment);
  CellScaleDenominator = 20000;
  Input in{data, size};
  const uint8_t geometry = in.Byte() % 4;
  const uint8_t quality = in.Byte();
  const uint8_t bits = in.Byte();
  fixture->settings.twoShades = bits & 1;
  fixture->settings.shallowPattern = bits & 2;
  fixture->settings.shallowWaterDangers = bits & 4;
  fixture->settings.symbolizedBoundaries = bits & 8;
  fixture->settings.viewingGroups[31011] = bits & 16;
  fixture->settings.viewingGroups[33022] = bits & 32;
  fixture->settings.displayCategory = uint8_t(1 + (bits >> 6));
  const uint8_t kind = in.Byte();
  const uint8_t edges = in.Byte() % 8;
  std::vector<uint8_t> flags;
  for (int i = 0; i < edges; ++i) flags.push_back(in.Byte());
  const auto& names = testdata::CsAttributeNames();
  std::vector<std::pair<std::string, std::string>> attributes;
  for (int i = 0; i < 12 && in.at < in.size; ++i) {
    const std::string& name = names[in.Byte() % names.size()];
    const size_t length = in.Byte() % 24;
    std::string value;
    for (size_t j = 0; j < length && in.at < in.size; ++j) value += char(in.Byte());
    attributes.emplace_back(name, value);
  }
  auto context = MakeContext(kind, edges, in);
  if (!loader.Load({uint8_t(geometry == 0 ? 1 : geometry), attributes, context, flags, quality})) {
    UseCsEnvironment(nullptr);
    return 0;
  }
  g_csPoint.storedDepth = int32_t(uint32_t(quality) * 0x01010101u);
  g_csPoint.soundingFlags = bits;
  S57Draw pass;
  RunAll(*fixture, pass, geometry);
  pass.Reset();
  UseCsEnvironment(nullptr);
  return 0;
}
