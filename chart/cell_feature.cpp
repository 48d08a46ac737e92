/*
 * Decodes one feature record held in a byte buffer that the object keeps, and answers lookups of
 * its attributes by code. A reader asks Buffer for room, fills it and calls Parse, which walks the
 * attributes, steps over two arrays and hands the remaining bytes to CellGeometry::Parse. An
 * attribute is kept as a position in the buffer, not as a copy, so refilling the buffer overwrites
 * what earlier views show. The getters by code rest on ValueOf, a binary search over the order
 * ParseAttributes sets up.
 */
#include "chart/cell_feature.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "chart/cell_layout.h"
#include "s52/inst_parser.h"
#include "s52/s57_dictionary.h"

namespace Velmar {

using namespace CellLayout;

namespace {

constexpr std::string_view kBlanks = "\t\n\v\f\r ";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The value as the C library's atof reads it: leading blanks, then the
// longest decimal number; 0 without one.
double LeadingDouble(std::string_view text) {
  // std::from_chars skips no blanks and takes no leading plus, so both are handled first: " +2.5m"
  // loses the blank and the sign, then reads as 2.5 up to the m.
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) return 0;
  return negative ? -value : value;
}

}  // namespace

void CellFeature::Reset() {
  length_ = 0;
  attributes_.clear();
  context_.reset();
}

uint8_t* CellFeature::Buffer(int32_t n) {
  if (n < 0) return nullptr;
  if (buffer_.size() < size_t(n)) {
    // The larger buffer is built apart and swapped in once it exists, so a failed allocation
    // leaves the old one in place. The old bytes are not carried over.
    std::vector<uint8_t> grown;
    try {
      grown.resize(size_t(n));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    buffer_.swap(grown);
  }
  return buffer_.data();
}

bool CellFeature::Parse(int32_t length) {
  Reset();
  // The shortest record, 14 bytes, is the 10 ahead of the attributes plus two array counts of 0.
  // With this check the attribute count can be read and pos starts below the end.
  if (length < kMinFeatureRecord || buffer_.size() < size_t(length)) return false;
  length_ = length;
  size_t pos = kAttributeStart;
  if (!ParseAttributes(pos) || !SkipArray(pos) || !SkipArray(pos)) {
    Reset();
    return false;
  }
  // A record may end with the second array and have no context record. An unknown kind also leaves
  // context_ null without failing the parse.
  if (pos < size_t(length_)) {
    size_t used = 0;
    bool ok = true;
    context_ = CellGeometry::Parse(buffer_.data() + pos, size_t(length_) - pos, used, ok);
    if (!ok) {
      Reset();
      return false;
    }
  }
  return true;
}

bool CellFeature::ParseAttributes(size_t& pos) {
  const uint16_t count = LoadU16(buffer_.data() + kAttributeCountAt);
  const size_t end = size_t(length_);
  attributes_.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    // An entry is a 4-byte code, a 2-byte size and the value. pos never passes end, so these
    // unsigned differences cannot wrap.
    if (end - pos < 6) return false;
    const int32_t code = LoadI32(buffer_.data() + pos);
    const uint16_t size = LoadU16(buffer_.data() + pos + 4);
    if (end - pos - 6 < size) return false;
    attributes_.emplace_back(code, int32_t(pos + 4));
    pos += 6 + size_t(size);
  }
  // A later value of the same code replaces an earlier one.
  std::stable_sort(attributes_.begin(), attributes_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keeps the last of each run of equal codes, which the stable sort left in record order: 5, 3, 5
  // sorts to 3, 5, 5 and leaves 3 and the second 5.
  auto last = attributes_.end();
  auto out = attributes_.begin();
  for (auto it = attributes_.begin(); it != last; ++it) {
    if (it + 1 != last && (it + 1)->first == it->first) continue;
    *out++ = *it;
  }
  attributes_.erase(out, last);
  return true;
}

bool CellFeature::SkipArray(size_t& pos) const {
  const size_t end = size_t(length_);
  if (end - pos < 2) return false;
  const uint16_t count = LoadU16(buffer_.data() + pos);
  // With 20 bytes left and a count of 3, (20 - 2) / 8 is 2, so the array is refused before pos
  // moves.
  if ((end - pos - 2) / 8 < count) return false;
  pos += 2 + 8 * size_t(count);
  return true;
}

// A value of length 0 still gives a non-null pointer, so null means the attribute is missing; size
// is set only when it is found.
const uint8_t* CellFeature::ValueOf(int32_t code, uint16_t& size) const {
  const auto it = std::lower_bound(attributes_.begin(), attributes_.end(), code,
                                   [](const auto& a, int32_t c) { return a.first < c; });
  if (it == attributes_.end() || it->first != code) return nullptr;
  const uint8_t* at = buffer_.data() + it->second;
  size = LoadU16(at);
  return at + 2;
}

std::pair<int32_t, std::string_view> CellFeature::AttributeAt(size_t i) const {
  if (i >= attributes_.size()) return {0, {}};
  const uint8_t* at = buffer_.data() + attributes_[i].second;
  return {attributes_[i].first, std::string_view(reinterpret_cast<const char*>(at + 2), LoadU16(at))};
}

bool CellFeature::GetText(int32_t code, std::string_view& out) const {
  uint16_t size = 0;
  const uint8_t* value = ValueOf(code, size);
  if (value == nullptr) return false;
  out = std::string_view(reinterpret_cast<const char*>(value), size);
  return true;
}

bool CellFeature::GetText(int32_t code, std::string& out) const {
  std::string_view text;
  if (!GetText(code, text)) return false;
  out.assign(text);
  return true;
}

bool CellFeature::GetInt(int32_t code, int32_t& value, bool& isEmpty) const {
  value = 0;
  isEmpty = true;
  std::string_view text;
  if (!GetText(code, text)) return false;
  if (!text.empty()) {
    value = ParseDecimalInt(text);
    isEmpty = false;
  }
  return true;
}

bool CellFeature::GetDouble(const S57Dictionary* dictionary, std::string_view acronym, double& value,
                            bool& isEmpty) const {
  value = 0;
  isEmpty = true;
  if (dictionary == nullptr) return false;
  const S57DictEntry* attribute = dictionary->FindAttribute(acronym);
  std::string_view text;
  if (!GetText(attribute != nullptr ? attribute->code : 0, text)) return false;
  if (!text.empty()) {
    value = LeadingDouble(text);
    isEmpty = false;
  }
  return true;
}

bool CellFeature::GetFlags(int32_t code, bool flags[32]) const {
  std::fill(flags, flags + 32, false);
  std::string_view text;
  if (!GetText(code, text)) return false;
  if (text.empty()) return true;
  std::vector<std::string> pieces;
  if (text.find(',') != std::string_view::npos) {
    SplitAndTrim(text, ",", pieces);
  } else if (text.find('/') != std::string_view::npos) {
    SplitAndTrim(text, "/", pieces);
  } else if (const std::string_view one = Trim(text); !one.empty()) {
    pieces.emplace_back(one);
  }
  for (const std::string& piece : pieces) {
    const int32_t flag = ParseDecimalInt(piece);
    // The range test keeps the index inside the caller's 32 flags: "2,5,40" sets flags 2 and 5 and
    // drops 40.
    if (flag >= 0 && flag <= 31) flags[flag] = true;
  }
  return true;
}

}  // namespace Velmar
