#pragma once

#include <cstdint>
#include <string_view>

#include "nav/ais_reports.h"

namespace Velmar {

// Cleans an AIS text in place: cut at its first '@', every character other
// than 'A'-'Z', 'a'-'z', '0'-'9' and space removed, spaces trimmed at both ends
// and runs of spaces reduced to one. REQUIRES: text is NUL-terminated.
void CleanAisText(char* text);

// Turns one AIS sentence (VDM or VDO) into the record of its message kind:
// checks the sentence's structure and XOR checksum, removes the 6-bit armour,
// joins messages sent in two fragments and decodes message types 1, 2, 3, 5,
// 18, 19, 21, 24 (parts A and B) and 27. One message in two fragments can be
// pending for each sequential message identifier (an empty identifier counts
// as '0'), so that two-part messages interleaved on a two-channel feed both
// complete; a second fragment joins only the first one of its identifier and
// channel. A full-length report whose declared fill bits would cut its last
// field is decoded when its characters carry every field. Holds fixed-size
// buffers only, so decoding never allocates. Not locked: one caller thread,
// which reads the record right after the call.
class AisDecoder {
 public:
  // What Decode produced, and which record holds it.
  enum Result : int {
    kNone = 0,             // rejected, unsupported, or a first fragment stored
    kPosition = 1,         // types 1-3: positionReport()
    kStaticFirstPart = 2,  // type 5 from its first fragment: staticVoyageReport()
    kStaticVoyage = 3,     // type 5 complete: staticVoyageReport()
    kClassB = 4,           // type 18: classBReport()
    kExtendedClassB = 5,   // type 19: extendedClassBReport()
    kStaticPartA = 6,      // type 24 part A: staticPartA()
    kStaticPartB = 7,      // type 24 part B: staticPartB()
    kAtoNFirstPart = 8,    // type 21 from its first fragment: atonReport()
    kAtoN = 9,             // type 21 complete: atonReport()
    kLongRange = 10,       // type 27: longRangeReport()
  };

  // Why the last Decode returned kNone.
  enum class Rejection : uint8_t {
    kNone,             // the last sentence was decoded
    kNotAis,           // not a VDM or VDO sentence
    kBadChecksum,      // its checksum does not match
    kMalformed,        // a field breaks the sentence's structure
    kUnsupportedType,  // a message type (or type 24 part) not decoded
    kTooShort,         // fewer bits than its message type needs
    kFirstFragment,    // a first fragment, stored to wait for its second
    kNoFirstFragment,  // a second fragment whose first is not waiting
  };

  // Returns the Result for one sentence ("!", talker, VDM or VDO, fields, "*"
  // and two hexadecimal digits; anything after them is ignored). The text ends
  // at its first NUL byte. A rejected sentence changes no record and leaves a
  // pending first fragment as it was.
  int Decode(std::string_view sentence);

  Rejection rejection() const { return rejection_; }

  const AisPositionReport& positionReport() const { return position_; }
  const AisStaticVoyageReport& staticVoyageReport() const { return staticVoyage_; }
  const AisClassBReport& classBReport() const { return classB_; }
  const AisExtendedClassBReport& extendedClassBReport() const { return extendedClassB_; }
  const AisStaticPartA& staticPartA() const { return partA_; }
  const AisStaticPartB& staticPartB() const { return partB_; }
  const AisAtoNReport& atonReport() const { return aton_; }
  const AisLongRangeReport& longRangeReport() const { return longRange_; }

  // Returns true while a first fragment waits for its second.
  bool hasPendingFragment() const;

 private:
  // NMEA 0183 allows 82 characters per sentence with its CR LF, 80 without,
  // but AIS receivers are seen to write 84: a first fragment of 64 payload
  // characters with a message identifier and a channel. Sentences of up to 84
  // characters before the line end are taken. Their fixed fields take at
  // least 18 characters ("!AIVDM,1,1,,," and ",0*hh", with no identifier and
  // no channel), so a payload carries at most 84 - 18 = 66 characters.
  static constexpr int kMaxSentenceChars = 84;
  static constexpr int kMinFixedChars = 18;
  static constexpr int kMaxPayloadChars = kMaxSentenceChars - kMinFixedChars;
  static constexpr int kMaxFragmentBits = 6 * kMaxPayloadChars;
  static constexpr int kFragmentBytes = (kMaxFragmentBits + 7) / 8;
  static constexpr int kJoinedBytes = (2 * kMaxFragmentBits + 7) / 8;
  // Field reads fetch whole bytes past the field's end.
  static constexpr int kReadSlackBytes = 4;

  static constexpr int kSequenceIds = 10;

  // A first fragment waiting for its second.
  struct Pending {
    uint8_t bits[kJoinedBytes + kReadSlackBytes] = {};  // the first fragment, then both
    int16_t bitCount = 0;                               // 0: nothing pending
    char channel = 0;                                   // 0 when the sentence had none
  };

  // Each returns kNone after noting why.
  int Reject(Rejection why);
  int RejectMalformed(std::string_view sentence);
  // bitCount excludes the declared fill bits; fillBits are counted only where
  // the characters must carry a whole fixed-length report.
  int DecodeSingle(const uint8_t* bits, int bitCount, int fillBits, uint8_t vdm);
  int DecodeFirstFragment(Pending& slot, int bitCount, uint8_t vdm);
  int DecodeSecondFragment(Pending& slot, int bitCount, int fillBits, uint8_t vdm);

  void ReadPosition(const uint8_t* bits, uint8_t vdm);
  void ReadStaticVoyage(const uint8_t* bits, uint8_t vdm, bool complete);
  void ReadClassB(const uint8_t* bits, uint8_t vdm);
  void ReadExtendedClassB(const uint8_t* bits, uint8_t vdm);
  void ReadPartA(const uint8_t* bits, uint8_t vdm);
  void ReadPartB(const uint8_t* bits, uint8_t vdm);
  void ReadAtoN(const uint8_t* bits, int bitCount);
  void ReadLongRange(const uint8_t* bits);

  AisPositionReport position_;
  AisStaticVoyageReport staticVoyage_;
  AisClassBReport classB_;
  AisExtendedClassBReport extendedClassB_;
  AisStaticPartA partA_;
  AisStaticPartB partB_;
  AisAtoNReport aton_;
  AisLongRangeReport longRange_;

  uint8_t fragmentBits_[kFragmentBytes + kReadSlackBytes] = {};  // the current sentence's payload
  Pending pending_[kSequenceIds];                                // by sequential message identifier
  Rejection rejection_ = Rejection::kNone;
};

}  // namespace Velmar
