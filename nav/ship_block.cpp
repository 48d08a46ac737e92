#include "nav/ship_block.h"

#include <limits>
#include <optional>

#include "net/inflate.h"

namespace Velmar {

namespace {

constexpr size_t kRecordElements = 11;

// Reads MessagePack values from a byte run; every count and length is checked
// against the bytes left, and once a read fails all later ones fail too.
class PackReader {
 public:
  explicit PackReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }

  // An integer of any width; signed values come back as negative.
  struct Integer {
    bool negative = false;
    uint64_t magnitude = 0;  // the value, or its two's complement bits when negative
    int64_t AsSigned() const { return static_cast<int64_t>(magnitude); }
  };

  std::optional<Integer> ReadInteger() {
    const std::optional<uint8_t> tag = Byte();
    if (!tag) return Fail<Integer>();
    const uint8_t t = *tag;
    if (t <= 0x7F) return Integer{false, t};
    if (t >= 0xE0) return Integer{true, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(t)))};
    switch (t) {
      case 0xCC: return Unsigned(1);
      case 0xCD: return Unsigned(2);
      case 0xCE: return Unsigned(4);
      case 0xCF: return Unsigned(8);
      case 0xD0: return Signed(1);
      case 0xD1: return Signed(2);
      case 0xD2: return Signed(4);
      case 0xD3: return Signed(8);
      default: return Fail<Integer>();
    }
  }

  // A string or binary value.
  std::optional<std::string> ReadText() {
    const std::optional<uint8_t> tag = Byte();
    if (!tag) return Fail<std::string>();
    const uint8_t t = *tag;
    std::optional<uint64_t> n;
    if (t >= 0xA0 && t <= 0xBF) {
      n = t & 0x1F;
    } else if (t == 0xD9 || t == 0xC4) {
      n = BigEndian(1);
    } else if (t == 0xDA || t == 0xC5) {
      n = BigEndian(2);
    } else if (t == 0xDB || t == 0xC6) {
      n = BigEndian(4);
    }
    if (!n || *n > Left()) return Fail<std::string>();
    std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), *n);
    pos_ += *n;
    return text;
  }

  // An array header; the count is at most the bytes left, since every element
  // takes at least one.
  std::optional<size_t> ReadArray() {
    const std::optional<uint8_t> tag = Byte();
    if (!tag) return Fail<size_t>();
    std::optional<uint64_t> n;
    if (*tag >= 0x90 && *tag <= 0x9F) {
      n = *tag & 0x0F;
    } else if (*tag == 0xDC) {
      n = BigEndian(2);
    } else if (*tag == 0xDD) {
      n = BigEndian(4);
    }
    if (!n || *n > Left()) return Fail<size_t>();
    return static_cast<size_t>(*n);
  }

 private:
  template <class T>
  std::optional<T> Fail() {
    ok_ = false;
    return std::nullopt;
  }
  size_t Left() const { return bytes_.size() - pos_; }
  std::optional<uint8_t> Byte() {
    if (!ok_ || Left() < 1) return std::nullopt;
    return bytes_[pos_++];
  }
  std::optional<uint64_t> BigEndian(size_t n) {
    if (!ok_ || Left() < n) return Fail<uint64_t>();
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | bytes_[pos_ + i];
    pos_ += n;
    return v;
  }
  std::optional<Integer> Unsigned(size_t n) {
    const std::optional<uint64_t> v = BigEndian(n);
    if (!v) return std::nullopt;
    return Integer{false, *v};
  }
  std::optional<Integer> Signed(size_t n) {
    const std::optional<uint64_t> v = BigEndian(n);
    if (!v) return std::nullopt;
    const int shift = static_cast<int>(64 - 8 * n);
    const int64_t value = static_cast<int64_t>(*v << shift) >> shift;
    return Integer{value < 0, static_cast<uint64_t>(value)};
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A non-negative integer no larger than max.
bool ReadUnsigned(PackReader& in, uint64_t max, uint64_t& out) {
  const auto v = in.ReadInteger();
  if (!v || v->negative || v->magnitude > max) return false;
  out = v->magnitude;
  return true;
}

template <class T>
bool ReadField(PackReader& in, T& field) {
  uint64_t v = 0;
  if (!ReadUnsigned(in, std::numeric_limits<T>::max(), v)) return false;
  field = static_cast<T>(v);
  return true;
}

bool ReadId(PackReader& in, int32_t& id) {
  const auto v = in.ReadInteger();
  if (!v) return false;
  const int64_t s = v->AsSigned();
  if (!v->negative && v->magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  if (v->negative && s < std::numeric_limits<int32_t>::min()) return false;
  id = static_cast<int32_t>(s);
  return true;
}

bool ReadText(PackReader& in, std::string& field) {
  auto t = in.ReadText();
  if (!t) return false;
  field = std::move(*t);
  return true;
}

// Reads element i of a record into its field.
bool ReadElement(PackReader& in, size_t i, ShipBlock& s) {
  switch (i) {
    case 0: return ReadId(in, s.id);
    case 1: return ReadField(in, s.mmsi);
    case 2: return ReadField(in, s.length);
    case 3: return ReadField(in, s.width);
    case 4: return ReadField(in, s.left);
    case 5: return ReadField(in, s.trail);
    case 6: return ReadText(in, s.name);
    case 7: return ReadText(in, s.callSign);
    case 8: return ReadField(in, s.imo);
    case 9: return ReadField(in, s.shipType);
    case 10: return ReadField(in, s.source);
    default: return false;
  }
}

bool ReadRecord(PackReader& in, ShipBlock& s) {
  const std::optional<size_t> n = in.ReadArray();
  if (!n || *n > kRecordElements) return false;
  for (size_t i = 0; i < *n; ++i) {
    if (!ReadElement(in, i, s)) return false;
  }
  return true;
}

}  // namespace

bool DecodeShipBlock(std::span<const uint8_t> message, ShipBlockData& out) {
  PackReader in(message);
  const std::optional<size_t> top = in.ReadArray();
  if (!top || *top < 2) return false;
  const auto version = in.ReadInteger();
  if (!version || (!version->negative && version->magnitude > uint64_t{std::numeric_limits<int64_t>::max()})) {
    return false;
  }
  out.version = version->AsSigned();
  const std::optional<size_t> count = in.ReadArray();
  if (!count) return false;
  out.ships.clear();
  out.ships.reserve(*count);
  for (size_t i = 0; i < *count; ++i) {
    ShipBlock s;
    if (!ReadRecord(in, s)) return false;
    out.ships.push_back(std::move(s));
  }
  return in.ok();
}

bool InflateShipBlock(std::span<const uint8_t> body, ShipBlockData& out) {
  std::vector<uint8_t> inflated;
  const std::optional<size_t> n = InflateStream(body.data(), body.size(), inflated, kMaxShipBlockBytes);
  if (!n) return false;
  return DecodeShipBlock(std::span<const uint8_t>(inflated.data(), *n), out);
}

}  // namespace Velmar
