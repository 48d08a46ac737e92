#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class ByteCursor;
class PresLib;

// One presentation instruction: the eight S-52 codes TX, TE, SY, LS, LC, AC,
// AP, CS and the program's own SYA, SYD, SYS, DIR, SEC, DP and SL. Symbols,
// line styles, patterns and colours are held as indices into a presentation
// library; the binary form stores their names, so another library's numbering
// reads the same bytes correctly. A name the library lacks gives index -1
// (65535 in an unsigned field); the instruction is still made.
class InstBS {
 public:
  enum Code : uint8_t {
    kTX = 1,
    kTE = 2,
    kSY = 3,
    kSYA = 4,
    kSYD = 5,
    kSYS = 6,
    kDIR = 7,
    kSEC = 8,
    kLS = 9,
    kLC = 10,
    kAC = 11,
    kAP = 12,
    kCS = 13,
    kDP = 14,
    kSL = 15,
  };

  virtual ~InstBS() = default;
  InstBS& operator=(const InstBS&) = delete;

  // Returns a new instruction of type code 1..15 (only the low 8 bits count)
  // with its default fields; null for any other code.
  static std::unique_ptr<InstBS> Create(uint32_t code);

  // Reads the body (after the type byte), resolving names through lib (may be
  // null: every name then gives -1). False when the body runs past the bytes;
  // the fields are then unspecified.
  virtual bool Read(ByteCursor& in, const PresLib* lib) = 0;
  // Appends the body, turning indices back into names through lib; an index
  // the library does not hold writes an empty name.
  virtual void Write(std::vector<uint8_t>& out, const PresLib* lib) const = 0;
  // Returns a copy with every field copied.
  virtual std::unique_ptr<InstBS> Clone() const = 0;
  // True when other is not null, has the same type code and equal fields
  // (TX compares its halo colour only while halo is set; floats compare as
  // numbers, so 0 equals -0).
  virtual bool Equals(const InstBS* other) const = 0;
  // Mixes the type code and every field into seed.
  virtual void HashInto(uint32_t& seed) const = 0;

  const uint8_t type;

 protected:
  explicit InstBS(uint8_t code) : type(code) {}
  InstBS(const InstBS&) = default;
};

// Text of an attribute value or a quoted literal.
class InstTX : public InstBS {
 public:
  InstTX() : InstBS(kTX) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstTX>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  std::string text;        // attribute acronym or quoted literal
  uint16_t bodySize = 10;  // points
  uint8_t hjust = 3;       // 1 centre, 2 right, 3 left
  uint8_t vjust = 3;       // 1 bottom, 2 centre, 3 top
  uint8_t space = 1;
  uint8_t fontStyle = 0;  // bit 1 bold, bit 2 italic
  uint8_t wrap = 0;       // 1: texts longer than 8 characters go in a box
  int8_t xoffs = 0;
  int8_t yoffs = 0;
  uint8_t halo = 0;
  int16_t haloColour = 0;  // colour index, meaningful only while halo is set
  int16_t colour = 0;      // colour index
  int32_t displayGroup = 0;

 protected:
  explicit InstTX(uint8_t code) : InstBS(code) {}
  bool ReadTx(ByteCursor& in, const PresLib* lib);
  void WriteTx(std::vector<uint8_t>& out, const PresLib* lib) const;
  bool EqualsTx(const InstTX& o) const;
  void HashTx(uint32_t& seed) const;
};

// Formatted text: `text` holds the format with its %-conversions and
// `attributes` the acronyms it formats.
class InstTE : public InstTX {
 public:
  InstTE() : InstTX(kTE) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstTE>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  std::vector<std::string> attributes;
};

// A point symbol.
class InstSY : public InstBS {
 public:
  InstSY() : InstBS(kSY) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSY>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  uint16_t symbol = 0;  // symbol index

 protected:
  explicit InstSY(uint8_t code) : InstBS(code) {}
};

// A point symbol rotated by the value (degrees) of a feature attribute.
class InstSYA : public InstSY {
 public:
  InstSYA() : InstSY(kSYA) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSYA>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  std::string attribute;  // acronym of the rotation attribute
};

// A point symbol rotated by a fixed angle.
class InstSYD : public InstSY {
 public:
  InstSYD() : InstSY(kSYD) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSYD>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  float rotation = 0;  // degrees
};

// Symbols drawn as one group, such as the digits of a sounding. Built by the
// conditional procedures; its binary form has no body.
class InstSYS : public InstBS {
 public:
  InstSYS() : InstBS(kSYS) {}
  bool Read(ByteCursor& in, const PresLib* lib) override { return true; }
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override {}
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSYS>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  std::vector<uint16_t> symbols;
};

// A light's direction. Built by the light procedure; no binary body.
class InstDIR : public InstBS {
 public:
  InstDIR() : InstBS(kDIR) {}
  bool Read(ByteCursor& in, const PresLib* lib) override { return true; }
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override {}
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstDIR>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  float range = 0;        // nominal range
  float orientation = 0;  // degrees
};

// A light sector. Built by the light procedure (sector2 already raised by 360
// when below sector1); no binary body.
class InstSEC : public InstBS {
 public:
  InstSEC() : InstBS(kSEC) {}
  bool Read(ByteCursor& in, const PresLib* lib) override { return true; }
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override {}
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSEC>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  float range = 0;
  float sector1 = 0;      // degrees
  float sector2 = 0;      // degrees
  int32_t arcRadius = 0;  // millimetres
  int16_t colour = 0;     // colour index of the light
};

// A simple line.
class InstLS : public InstBS {
 public:
  InstLS() : InstBS(kLS) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstLS>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  uint8_t pstyle = 0;  // 0 solid, 1 dashed, 2 dotted
  uint8_t width = 1;   // units of 0.25 mm
  int16_t colour = 0;
};

// A complex (symbolised) line.
class InstLC : public InstBS {
 public:
  InstLC() : InstBS(kLC) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstLC>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  uint16_t lineStyle = 0;  // line-style index
};

// An area colour fill.
class InstAC : public InstBS {
 public:
  InstAC() : InstBS(kAC) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstAC>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  int16_t colour = 0;
  uint8_t alpha = 255;  // 255 opaque
};

// An area pattern fill.
class InstAP : public InstBS {
 public:
  InstAP() : InstBS(kAP) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstAP>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  uint16_t pattern = 0;  // pattern index
};

// A call of a conditional symbology procedure.
class InstCS : public InstBS {
 public:
  InstCS() : InstBS(kCS) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstCS>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  uint8_t procedure = 0;  // 1..28, see ProcedureCode
};

// A point labelled with a feature attribute.
class InstDP : public InstBS {
 public:
  InstDP() : InstBS(kDP) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstDP>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  std::string text;  // attribute acronym
};

// A line with explicit caps and joins.
class InstSL : public InstBS {
 public:
  InstSL() : InstBS(kSL) {}
  bool Read(ByteCursor& in, const PresLib* lib) override;
  void Write(std::vector<uint8_t>& out, const PresLib* lib) const override;
  std::unique_ptr<InstBS> Clone() const override { return std::make_unique<InstSL>(*this); }
  bool Equals(const InstBS* other) const override;
  void HashInto(uint32_t& seed) const override;

  int16_t colour = 0;
  uint8_t width = 1;  // units of 0.25 mm
  uint8_t cap = 1;    // 1 flat, 2 square, else round
  uint8_t join = 0;   // 1 miter, 2 bevel, else round
};

// A feature's portrayal: an array of instruction pointers. Each entry is either
// owned by the list (appended as a unique_ptr, read or parsed) or shared with
// another list (CopyInstList): the list deletes exactly the entries it owns,
// when freed or destroyed, so a copy never frees its original's instructions.
class InstList {
 public:
  InstList() = default;
  ~InstList();
  InstList(InstList&& other) noexcept;
  InstList& operator=(InstList&& other) noexcept;
  InstList(const InstList&) = delete;
  InstList& operator=(const InstList&) = delete;

  // Appends an instruction the list owns from now on (null is ignored).
  void Append(std::unique_ptr<InstBS> inst);
  // Appends an instruction owned elsewhere, which must outlive this list.
  void AppendShared(InstBS* inst);

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  InstBS* operator[](size_t i) const { return items_[i].inst; }
  bool Owns(size_t i) const { return items_[i].owned; }

  // Sorts with InstDisplayOrderLess: area fills, lines, point symbols, texts,
  // procedures.
  void SortForDisplay();

 private:
  struct Entry {
    InstBS* inst;
    bool owned;
  };
  friend InstList CopyInstList(const InstList& list);
  friend void FreeInstList(InstList& list);

  std::vector<Entry> items_;
};

// Returns a list holding the one instruction.
InstList MakeInstList(std::unique_ptr<InstBS> inst);
// Returns a second list of the same pointers, owning none of them.
InstList CopyInstList(const InstList& list);
// Deletes the instructions the list owns and empties it.
void FreeInstList(InstList& list);

// Replaces the contents of list by the records {u8 type code, body} stored in
// bytes. A type code outside 1..15 ends the list there; a record whose body
// runs past the bytes is dropped and ends the list. The instructions before
// either stay. Returns true when every byte was read as whole records.
bool ReadInstList(InstList& list, std::span<const uint8_t> bytes, const PresLib* lib);
// Appends the records of every instruction of list to out.
void WriteInstList(const InstList& list, std::vector<uint8_t>& out, const PresLib* lib);

// True when both lists have the same length and pairwise equal instructions.
bool InstListEqual(const InstList& a, const InstList& b);
// True when both have the same length and byte-equal strings pairwise.
bool StringListEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The comparator the conditional procedures sort a finished list with: area
// fills (AC, AP) before lines (LS, LC, SL) before point symbols (SY, SYA, SYD,
// SYS, DIR, SEC, DP) before texts (TX, TE) before procedures (CS); anything
// else first. Order within a rank is not kept.
bool InstDisplayOrderLess(const InstBS* a, const InstBS* b);

// Returns the rotation (0..359) that the painter's symbol operations take for
// a bearing in degrees; a bearing that rounds to 360 gives 0.
uint16_t BearingToSymbolRotation(double bearingDeg);

// Name resolution of the binary form and the parsers: the index of a name in
// the library's collection (colours: its colour-name list); -1 (65535 for the
// unsigned ones) for a missing or empty name, a null library, or an index the
// field cannot hold.
uint16_t LookupSymbolIndex(const PresLib* lib, std::string_view name);
uint16_t LookupLineStyleIndex(const PresLib* lib, std::string_view name);
uint16_t LookupPatternIndex(const PresLib* lib, std::string_view name);
int16_t LookupColourIndex(const PresLib* lib, std::string_view name);

// Mixes the four bytes of a float into seed; both zeros hash as four zero bytes.
void HashCombineFloat(uint32_t& seed, float value);

}  // namespace Velmar
