#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Velmar {

// The symbology context record at the end of a feature record: values the
// chart producer precomputed for the conditional symbology procedures. A
// double of kUnsetValue (core/geodesy.h) means "no value". Each kind keeps its
// body as stored, so Serialize gives back the stored bytes.
class CellGeometry {
 public:
  virtual ~CellGeometry() = default;
  // Appends the stored form, kind byte first.
  virtual void Serialize(std::vector<uint8_t>& out) const = 0;
  // Returns the length of the stored form in bytes.
  virtual size_t SerializedSize() const = 0;

  // Reads the record whose kind byte is at bytes[0], the body following it
  // within size bytes. Returns the record and sets consumed to its length; a
  // kind outside 1..4 gives null with consumed 0 and ok true (no record); a
  // body that runs past size gives null with ok false.
  static std::unique_ptr<CellGeometry> Parse(const uint8_t* bytes, size_t size, size_t& consumed, bool& ok);

  const uint8_t kind;

 protected:
  explicit CellGeometry(uint8_t k) : kind(k) {}
};

// Kind 1: whether the feature stands on a floating object (topmarks).
class CellGeometryKind1 : public CellGeometry {
 public:
  CellGeometryKind1() : CellGeometry(1) {}
  void Serialize(std::vector<uint8_t>& out) const override;
  size_t SerializedSize() const override { return 2; }

  uint8_t onFloatingObject = 0;  // non-zero: floating
};

// Kind 2: pairs of doubles for the light procedure.
class CellGeometryKind2 : public CellGeometry {
 public:
  struct Item {
    double first = 0;
    double second = 0;
  };
  CellGeometryKind2() : CellGeometry(2) {}
  void Serialize(std::vector<uint8_t>& out) const override;
  size_t SerializedSize() const override { return 16 * items.size() + 5; }

  std::vector<Item> items;
};

// Kind 3: depth values of the areas under the feature, with a flag byte.
class CellGeometryKind3 : public CellGeometry {
 public:
  CellGeometryKind3() : CellGeometry(3) {}
  void Serialize(std::vector<uint8_t>& out) const override;
  size_t SerializedSize() const override { return 8 * depthsM.size() + 6; }

  uint8_t flags = 0;
  std::vector<double> depthsM;
};

// Kind 4: per edge reference of the feature a 4-bit entry; each set bit 0
// and bit 1 carries one double, bit 0's before bit 1's, in entry order.
class CellGeometryKind4 : public CellGeometry {
 public:
  CellGeometryKind4() : CellGeometry(4) {}
  void Serialize(std::vector<uint8_t>& out) const override;
  size_t SerializedSize() const override { return 8 * values.size() + (nibbles.size() + 1) / 2 + 5; }

  // Returns the number of set bits 0 and 1 over the entries.
  size_t ValueCount() const;
  // Returns entry i (0..15); 0 for an index out of range.
  uint8_t Entry(size_t i) const { return i < nibbles.size() ? nibbles[i] : 0; }
  // Returns the number of values entries 0..i-1 carry, that is where entry
  // i's first value is in values.
  size_t ValueIndexOf(size_t i) const;

  std::vector<uint8_t> nibbles;  // one 4-bit entry per element, unpacked
  std::vector<double> values;
};

}  // namespace Velmar
