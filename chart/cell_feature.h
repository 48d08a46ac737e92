#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/cell_geometry.h"

namespace Velmar {

class S57Dictionary;

// One feature record of a cell, as read by VECFile::ReadFeature: its length,
// its bytes, where each attribute's value lies, and its symbology context
// record. Attribute values are read in place and stay valid until the next
// read into the same record. The buffer grows to the largest record read and
// is kept. The drawing passes share one instance (g_cellRecords in
// vec_file.h); readers on other threads use their own.
class CellFeature {
 public:
  CellFeature() = default;
  CellFeature(const CellFeature&) = delete;
  CellFeature& operator=(const CellFeature&) = delete;

  // Returns whether the feature has the attribute; out receives its text
  // (empty for a value of length 0). out is untouched otherwise.
  bool GetText(int32_t code, std::string& out) const;
  bool GetText(int32_t code, std::string_view& out) const;
  // value 0 and isEmpty true first; with a non-empty text, value is its
  // leading decimal integer and isEmpty false. Returns whether the attribute
  // exists.
  bool GetInt(int32_t code, int32_t& value, bool& isEmpty) const;
  // As GetInt with a decimal floating value, the attribute found by acronym
  // through the dictionary; false when the dictionary is null.
  bool GetDouble(const S57Dictionary* dictionary, std::string_view acronym, double& value, bool& isEmpty) const;
  // All 32 flags false first; the text split at "," (else "/") into decimal
  // values, each from 0 to 31 setting its flag. Returns whether the
  // attribute exists.
  bool GetFlags(int32_t code, bool flags[32]) const;

  // The attributes in ascending code order, one per code (the later of
  // repeated codes): the code and its value.
  size_t AttributeCount() const { return attributes_.size(); }
  std::pair<int32_t, std::string_view> AttributeAt(size_t i) const;

  int32_t length() const { return length_; }
  const CellGeometry* context() const { return context_.get(); }

  // Replaces the contents by the record held in bytes[0..length) of the
  // record buffer (see Buffer). Returns false, leaving the record empty, when
  // an attribute, the two skipped arrays or the context record run past it.
  bool Parse(int32_t length);
  // Returns a buffer of at least n bytes for the next record, growing the
  // kept one; null when it cannot grow.
  uint8_t* Buffer(int32_t n);
  // Empties the record (length 0, no attributes, no context record).
  void Reset();

 private:
  bool ParseAttributes(size_t& pos);
  bool SkipArray(size_t& pos) const;
  const uint8_t* ValueOf(int32_t code, uint16_t& size) const;

  int32_t length_ = 0;
  std::vector<uint8_t> buffer_;
  // (code, position of the value's u16 length), sorted by code, unique.
  std::vector<std::pair<int32_t, int32_t>> attributes_;
  std::unique_ptr<CellGeometry> context_;
};

}  // namespace Velmar
