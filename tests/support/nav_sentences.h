#pragma once

// Builders of NMEA and AIS sentences for the navigation input tests and
// benchmarks: a checksum appender, an AIS payload writer (6-bit armour) and
// the device's proprietary and binary frames.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Velmar::test {

// Returns lead + body + "*" + the XOR of body in two upper-case hex digits.
inline std::string WithChecksum(char lead, std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  std::string out(1, lead);
  out.append(body).append(tail);
  return out;
}

// Writes AIS message fields most significant bit first and armours them.
class AisPayload {
 public:
  AisPayload& U(uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) ? '1' : '0');
    return *this;
  }
  AisPayload& S(int64_t value, int width) {
    return U(static_cast<uint64_t>(value) & ((uint64_t{1} << width) - 1), width);
  }
  // AIS 6-bit text: '@'..'_' are 0..31, ' '..'?' are 32..63; padded with '@'.
  AisPayload& Text(std::string_view text, int chars) {
    for (int i = 0; i < chars; ++i) {
      const char c = i < static_cast<int>(text.size()) ? text[i] : '@';
      U(c >= 64 ? c - 64 : c, 6);
    }
    return *this;
  }
  AisPayload& Zeros(int width) {
    bits_.append(static_cast<size_t>(width), '0');
    return *this;
  }
  int bitCount() const { return static_cast<int>(bits_.size()); }
  // Returns the bits from first on, count of them, as a payload of their own.
  AisPayload Slice(int first, int count) const {
    AisPayload p;
    p.bits_ = bits_.substr(first, count);
    return p;
  }

  // Returns the armoured characters; fill receives the padding bit count.
  // Padding is zeros unless padBit says otherwise (senders are not bound to it).
  std::string Armoured(int& fill, char padBit = '0') const {
    std::string bits = bits_;
    fill = static_cast<int>((6 - bits.size() % 6) % 6);
    bits.append(fill, padBit);
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
      int v = 0;
      for (size_t k = 0; k < 6; ++k) v = v * 2 + (bits[i + k] - '0');
      out.push_back(static_cast<char>(v < 40 ? v + 48 : v + 56));
    }
    return out;
  }

 private:
  std::string bits_;
};

// Returns a complete AIS sentence; sequenceId 0 leaves the field empty.
inline std::string AisSentence(std::string_view payload, int fill, int count = 1, int number = 1, char sequenceId = 0,
                               std::string_view kind = "VDM", char channel = 'A') {
  // Built by appending: GCC 12 warns falsely of overlap for "," + string.
  std::string body = "AI";
  body.append(kind).append(",").append(std::to_string(count)).append(",").append(std::to_string(number));
  body.append(",");
  if (sequenceId != 0) body.push_back(sequenceId);
  body.append(",");
  body.push_back(channel);
  body.append(",").append(payload).append(",").append(std::to_string(fill));
  return WithChecksum('!', body);
}

inline std::string AisSentence(const AisPayload& payload, std::string_view kind = "VDM") {
  int fill = 0;
  const std::string armoured = payload.Armoured(fill);
  return AisSentence(armoured, fill, 1, 1, 0, kind);
}

// A type 1 position report with the given raw field values.
inline AisPayload PositionPayload(uint32_t mmsi, int rot, uint32_t sogTenthKn, int32_t lonTenThousandthMin,
                                  int32_t latTenThousandthMin, uint32_t cogTenthDeg, uint32_t headingDeg,
                                  int type = 1) {
  AisPayload p;
  p.U(type, 6).U(0, 2).U(mmsi, 30).U(0, 4).S(rot, 8).U(sogTenthKn, 10).U(1, 1);
  p.S(lonTenThousandthMin, 28).S(latTenThousandthMin, 27).U(cogTenthDeg, 12).U(headingDeg, 9).U(30, 6);
  p.Zeros(168 - p.bitCount());
  return p;
}

// The hull of a type 5 report: metres from the antenna to bow, stern, port
// and starboard, and the draught in tenths of a metre.
struct AisHull {
  int toBowM = 150, toSternM = 30, toPortM = 12, toStarboardM = 12, draughtDm = 95;
};

// A type 5 static and voyage report (a tanker bound for Hamburg) in its two
// sentences with sequence id '3', joined by a line break.
inline std::string StaticVoyageSentences(uint32_t mmsi, std::string_view name, const AisHull& hull = {},
                                         std::string_view kind = "VDM") {
  AisPayload p;
  p.U(5, 6).U(0, 2).U(mmsi, 30).U(0, 2).U(9123456, 30).Text("CALL", 7).Text(name, 20).U(70, 8);
  p.U(hull.toBowM, 9).U(hull.toSternM, 9).U(hull.toPortM, 6).U(hull.toStarboardM, 6);
  p.U(1, 4).U(6, 4).U(12, 5).U(8, 5).U(30, 6).U(hull.draughtDm, 8);
  p.Text("HAMBURG", 20).U(0, 1).U(0, 1);
  int fill1 = 0;
  int fill2 = 0;
  const std::string a = p.Slice(0, 360).Armoured(fill1);
  const std::string b = p.Slice(360, p.bitCount() - 360).Armoured(fill2);
  return AisSentence(a, fill1, 2, 1, '3', kind) + "\n" + AisSentence(b, fill2, 2, 2, '3', kind);
}

// Returns a proprietary frame: "!VELMAR", the kind, the payload length as 16
// bits little-endian, the payload and CR LF.
inline std::string Proprietary(char kind, const std::string& payload) {
  std::string f = "!VELMAR";
  f.push_back(kind);
  f.push_back(static_cast<char>(payload.size() & 0xFF));
  f.push_back(static_cast<char>(payload.size() >> 8));
  return f + payload + "\r\n";
}

// Returns a binary frame: 'U', the second byte, eight bytes and the low byte
// of their sum (plus sumAdjust, to make it wrong).
inline std::string Binary(char second, const std::string& eightBytes, int sumAdjust = 0) {
  std::string f = "U";
  f.push_back(second);
  f += eightBytes;
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  f.push_back(static_cast<char>((sum + sumAdjust) & 0xFF));
  return f;
}

// Builds a string from a literal that may hold NUL bytes.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

}  // namespace Velmar::test
