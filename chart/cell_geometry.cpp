/*
 * Reads and writes the context record that closes a feature record. Parse picks a reader by the
 * kind byte and hands it the bytes after that; each reader checks a count against the bytes left
 * before sizing anything by it, then reports how many bytes it used. The Serialize methods write
 * the same layouts back, so a change to one side needs the same change to the other and to
 * SerializedSize.
 */
#include "chart/cell_geometry.h"

#include "chart/cell_layout.h"

namespace Velmar {

using namespace CellLayout;

namespace {

int PairBits(uint8_t entry) { return (entry & 1) + ((entry >> 1) & 1); }

std::unique_ptr<CellGeometry> ParseKind1(const uint8_t* body, size_t size, size_t& used) {
  if (size < 1) return nullptr;
  auto g = std::make_unique<CellGeometryKind1>();
  g->onFloatingObject = body[0];
  used = 1;
  return g;
}

std::unique_ptr<CellGeometry> ParseKind2(const uint8_t* body, size_t size, size_t& used) {
  if (size < 4) return nullptr;
  const int32_t count = LoadI32(body);
  // Dividing the room avoids a product that could overflow on a huge count: with 40 bytes, (40 -
  // 4) / 16 admits at most 2 pairs.
  if (count < 0 || (size - 4) / 16 < size_t(count)) return nullptr;
  auto g = std::make_unique<CellGeometryKind2>();
  g->items.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    g->items[size_t(i)] = {LoadF64(body + 4 + 16 * i), LoadF64(body + 12 + 16 * i)};
  }
  used = 4 + 16 * size_t(count);
  return g;
}

std::unique_ptr<CellGeometry> ParseKind3(const uint8_t* body, size_t size, size_t& used) {
  if (size < 5) return nullptr;
  const int32_t count = LoadI32(body + 1);
  if (count < 0 || (size - 5) / 8 < size_t(count)) return nullptr;
  auto g = std::make_unique<CellGeometryKind3>();
  g->flags = body[0];
  g->depthsM.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) g->depthsM[size_t(i)] = LoadF64(body + 5 + 8 * i);
  used = 5 + 8 * size_t(count);
  return g;
}

std::unique_ptr<CellGeometry> ParseKind4(const uint8_t* body, size_t size, size_t& used) {
  if (size < 4) return nullptr;
  const int32_t n = LoadI32(body);
  if (n < 0) return nullptr;
  // Two entries share a byte, the low half first, and an odd count still takes a whole last byte:
  // with n 3, bytes 0x21 0x03 give entries 1, 2, 3.
  const size_t packed = (size_t(n) + 1) / 2;
  if (size - 4 < packed) return nullptr;
  auto g = std::make_unique<CellGeometryKind4>();
  g->nibbles.resize(size_t(n));
  for (size_t i = 0; i < size_t(n); ++i) {
    const uint8_t b = body[4 + i / 2];
    g->nibbles[i] = (i % 2 == 0) ? (b & 0x0F) : (b >> 4);
  }
  // The number of doubles is not stored but counted from the entries, so these must be unpacked
  // first. Entries 1, 2, 3 carry 1 + 1 + 2 = 4 values, which start at offset 6 and bring used to
  // 38.
  const size_t values = g->ValueCount();
  const size_t at = 4 + packed;
  if ((size - at) / 8 < values) return nullptr;
  g->values.resize(values);
  for (size_t i = 0; i < values; ++i) g->values[i] = LoadF64(body + at + 8 * i);
  used = at + 8 * values;
  return g;
}

}  // namespace

std::unique_ptr<CellGeometry> CellGeometry::Parse(const uint8_t* bytes, size_t size, size_t& consumed, bool& ok) {
  consumed = 0;
  ok = true;
  if (size < 1) return nullptr;
  const uint8_t kind = bytes[0];
  size_t used = 0;
  std::unique_ptr<CellGeometry> g;
  switch (kind) {
    case 1: g = ParseKind1(bytes + 1, size - 1, used); break;
    case 2: g = ParseKind2(bytes + 1, size - 1, used); break;
    case 3: g = ParseKind3(bytes + 1, size - 1, used); break;
    case 4: g = ParseKind4(bytes + 1, size - 1, used); break;
    default: return nullptr;
  }
  if (!g) {
    ok = false;
    return nullptr;
  }
  // used covers the body alone; the 1 added is the kind byte.
  consumed = used + 1;
  return g;
}

void CellGeometryKind1::Serialize(std::vector<uint8_t>& out) const {
  out.push_back(kind);
  out.push_back(onFloatingObject);
}

void CellGeometryKind2::Serialize(std::vector<uint8_t>& out) const {
  out.push_back(kind);
  AppendI32(out, static_cast<int32_t>(items.size()));
  for (const Item& item : items) {
    AppendF64(out, item.first);
    AppendF64(out, item.second);
  }
}

void CellGeometryKind3::Serialize(std::vector<uint8_t>& out) const {
  out.push_back(kind);
  out.push_back(flags);
  AppendI32(out, static_cast<int32_t>(depthsM.size()));
  for (double d : depthsM) AppendF64(out, d);
}

// values must hold exactly ValueCount() doubles, since their number is not written and ParseKind4
// derives it from the entries.
void CellGeometryKind4::Serialize(std::vector<uint8_t>& out) const {
  out.push_back(kind);
  AppendI32(out, static_cast<int32_t>(nibbles.size()));
  const size_t at = out.size();
  out.resize(at + (nibbles.size() + 1) / 2, 0);
  for (size_t i = 0; i < nibbles.size(); ++i) {
    out[at + i / 2] |= (i % 2 == 0) ? (nibbles[i] & 0x0F) : uint8_t((nibbles[i] & 0x0F) << 4);
  }
  for (double v : values) AppendF64(out, v);
}

size_t CellGeometryKind4::ValueCount() const { return ValueIndexOf(nibbles.size()); }

// Counts from the first entry on each call. For entries 1, 3, 2, the values of entry 2 start at 1
// + 2 = 3; an i past the end gives the total.
size_t CellGeometryKind4::ValueIndexOf(size_t i) const {
  size_t count = 0;
  for (size_t k = 0; k < i && k < nibbles.size(); ++k) count += size_t(PairBits(nibbles[k]));
  return count;
}

}  // namespace Velmar
