#include "nav/ship_block.h"

#include <limits>
#include <optional>

#include "core/bounded_append.h"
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
  // True when the last failure was for bytes that had not come yet (a value
  // cut at the end of what was given), not for a value of the wrong kind.
  bool cutShort() const { return cutShort_; }
  size_t position() const { return pos_; }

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
    if (!n) return Fail<std::string>();
    if (*n > Left()) return Short<std::string>();
    std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), *n);
    pos_ += *n;
    return text;
  }

  // An array header. Its count is the reader's caller's to check against
  // the bytes that follow (every element takes at least one).
  std::optional<uint64_t> ReadArray() {
    const std::optional<uint8_t> tag = Byte();
    if (!tag) return Fail<uint64_t>();
    std::optional<uint64_t> n;
    if (*tag >= 0x90 && *tag <= 0x9F) {
      n = *tag & 0x0F;
    } else if (*tag == 0xDC) {
      n = BigEndian(2);
    } else if (*tag == 0xDD) {
      n = BigEndian(4);
    }
    if (!n) return Fail<uint64_t>();
    return *n;
  }

 private:
  template <class T>
  std::optional<T> Fail() {
    ok_ = false;
    return std::nullopt;
  }
  template <class T>
  std::optional<T> Short() {
    cutShort_ = ok_;
    return Fail<T>();
  }
  size_t Left() const { return bytes_.size() - pos_; }
  std::optional<uint8_t> Byte() {
    if (!ok_) return std::nullopt;
    if (Left() < 1) return Short<uint8_t>();
    return bytes_[pos_++];
  }
  std::optional<uint64_t> BigEndian(size_t n) {
    if (!ok_) return std::nullopt;
    if (Left() < n) return Short<uint64_t>();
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
  bool cutShort_ = false;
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
  const std::optional<uint64_t> n = in.ReadArray();
  if (!n || *n > kRecordElements) return false;
  for (size_t i = 0; i < *n; ++i) {
    if (!ReadElement(in, i, s)) return false;
  }
  return true;
}

// Decodes a block message from its bytes as they come, a record at a time:
// it keeps only the bytes of a record not yet whole, and hands the version
// and each record to the sink as soon as they are read.
class BlockDecoder {
 public:
  explicit BlockDecoder(const ShipBlockSink& sink) : sink_(sink) {}

  // Takes the next bytes of the message; false once the message is known to
  // be no block, or the sink stopped.
  bool Take(const uint8_t* data, size_t count) {
    if (failed_) return false;
    messageBytes_ += count;
    if (step_ == Step::kDone) return true;  // bytes after the message
    AppendBounded(pending_, data, count, kMaxShipBlockBytes);
    return Decode(false);
  }
  // The message has ended: true when it was a whole block.
  bool Finish() {
    if (failed_ || !Decode(true) || step_ != Step::kDone) return false;
    // The top array's count must fit the bytes after its header.
    return topCount_ <= messageBytes_ - topEnd_;
  }

 private:
  enum class Step { kTop, kVersion, kRecordCount, kRecords, kDone };

  // Reads what the pending bytes hold; a value cut at their end waits for
  // more, unless the message has ended.
  bool Decode(bool ended) {
    while (step_ != Step::kDone) {
      PackReader in(std::span<const uint8_t>(pending_.data() + pos_, pending_.size() - pos_));
      if (!ReadNext(in)) {
        if (!failed_ && in.cutShort() && !ended) break;
        failed_ = true;
        return false;
      }
      pos_ += in.position();
      decoded_ += in.position();
    }
    // Only the bytes of a value not yet whole stay.
    if (step_ == Step::kDone) {
      pending_.clear();
      pending_.shrink_to_fit();
      pos_ = 0;
    } else if (pos_ > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
    }
    return true;
  }

  // Reads the next value the message holds; false when it is not whole or
  // not of its kind (failed_ set when the sink stopped).
  bool ReadNext(PackReader& in) {
    switch (step_) {
      case Step::kTop: {
        const std::optional<uint64_t> top = in.ReadArray();
        if (!top || *top < 2) return false;
        topCount_ = *top;
        topEnd_ = decoded_ + in.position();
        step_ = Step::kVersion;
        return true;
      }
      case Step::kVersion: {
        const auto version = in.ReadInteger();
        if (!version || (!version->negative && version->magnitude > uint64_t{std::numeric_limits<int64_t>::max()})) {
          return false;
        }
        if (sink_.version && !sink_.version(version->AsSigned())) return Stop();
        step_ = Step::kRecordCount;
        return true;
      }
      case Step::kRecordCount: {
        const std::optional<uint64_t> count = in.ReadArray();
        if (!count) return false;
        recordsLeft_ = *count;
        step_ = recordsLeft_ == 0 ? Step::kDone : Step::kRecords;
        return true;
      }
      case Step::kRecords: {
        ShipBlock ship;
        if (!ReadRecord(in, ship)) return false;
        if (sink_.ship && !sink_.ship(std::move(ship))) return Stop();
        if (--recordsLeft_ == 0) step_ = Step::kDone;
        return true;
      }
      case Step::kDone: return true;
    }
    return false;
  }

  bool Stop() {
    failed_ = true;
    return false;
  }

  const ShipBlockSink& sink_;
  Step step_ = Step::kTop;
  std::vector<uint8_t> pending_;  // message bytes not yet decoded, from pos_
  size_t pos_ = 0;
  uint64_t messageBytes_ = 0;  // taken so far
  uint64_t decoded_ = 0;       // read into values so far
  uint64_t topCount_ = 0;
  uint64_t topEnd_ = 0;  // where the top array's elements begin
  uint64_t recordsLeft_ = 0;
  bool failed_ = false;
};

// A sink that collects the block into out.
ShipBlockSink Collector(ShipBlockData& out) {
  out.version = 0;
  out.ships.clear();
  return ShipBlockSink{[&out](int64_t version) {
                         out.version = version;
                         return true;
                       },
                       [&out](ShipBlock&& ship) {
                         out.ships.push_back(std::move(ship));
                         return true;
                       }};
}

bool ReadShipBlockMessage(std::span<const uint8_t> message, const ShipBlockSink& sink) {
  BlockDecoder decoder(sink);
  return decoder.Take(message.data(), message.size()) && decoder.Finish();
}

}  // namespace

bool ReadShipBlock(std::span<const uint8_t> body, const ShipBlockSink& sink) {
  StreamInflater inflater(StreamInflater::Wrapper::kZlibOrGzip);
  if (!inflater.Begin()) return false;
  BlockDecoder decoder(sink);
  bool within = true;
  const bool inflated = inflater.Feed(body.data(), body.size(), [&](const uint8_t* data, size_t count) {
    within = inflater.total() <= kMaxShipBlockBytes;
    return within && decoder.Take(data, count);
  });
  // A stream cut short, or one that inflates past the bound, is no block.
  return inflated && within && inflater.ended() && decoder.Finish();
}

bool DecodeShipBlock(std::span<const uint8_t> message, ShipBlockData& out) {
  const ShipBlockSink sink = Collector(out);
  return ReadShipBlockMessage(message, sink);
}

bool InflateShipBlock(std::span<const uint8_t> body, ShipBlockData& out) {
  const ShipBlockSink sink = Collector(out);
  return ReadShipBlock(body, sink);
}

}  // namespace Velmar
