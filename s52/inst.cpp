/*
 * Reads, writes, compares, hashes and sorts presentation instructions. ReadInstList takes a code
 * byte, has InstBS::Create make the matching object and lets its Read consume the fields;
 * WriteInstList emits the same layout, so Read and Write of a class must keep one field order. The
 * bytes carry names while the objects hold indexes, and a PresLib translates between the two.
 * Equals and HashInto must cover the fields consistently, so that equal instructions hash alike.
 * InstList records per entry whether it owns the instruction, and copies merely borrow from the
 * list they were made from.
 */
#include "s52/inst.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/geodesy.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "s52/byte_cursor.h"
#include "s52/pres_lib.h"

namespace Velmar {

namespace {

// Marks an index that refers to no item, so usable indexes run from 0 to 65534.
constexpr uint16_t kNoIndex = 0xFFFF;

// FNV-1a over n little-endian bytes of v, combined into seed.
void HashCombineBytes(uint32_t& seed, uint32_t v, int n) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < n; ++i) {
    // Takes the lowest byte first: 0x1234 with n = 2 feeds 0x34, then 0x12.
    h ^= (v >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  // Shifted copies of the seed make the result depend on the order of the calls, so reordering
  // fields changes the hashes.
  seed ^= h + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

void Hash8(uint32_t& seed, uint8_t v) { HashCombineBytes(seed, v, 1); }
// Signed values hash by their bit pattern; -1 contributes the single byte 0xFF.
void Hash8(uint32_t& seed, int8_t v) { HashCombineBytes(seed, static_cast<uint8_t>(v), 1); }
void Hash16(uint32_t& seed, uint16_t v) { HashCombineBytes(seed, v, 2); }
void Hash16(uint32_t& seed, int16_t v) { HashCombineBytes(seed, static_cast<uint16_t>(v), 2); }
void Hash32(uint32_t& seed, int32_t v) { HashCombineBytes(seed, static_cast<uint32_t>(v), 4); }

std::string_view ItemName(const Symbols& collection, uint16_t index) {
  if (index == kNoIndex) return {};
  const Symbol* s = collection.At(index);
  // An index the collection cannot resolve gives an empty name, just as kNoIndex does.
  return s == nullptr ? std::string_view() : std::string_view(s->name);
}

void PutItemName(std::vector<uint8_t>& out, const Symbols* collection, uint16_t index) {
  // Without a collection the name is written empty, and the lookup functions turn an empty name
  // back into kNoIndex.
  PutName(out, collection == nullptr ? std::string_view() : ItemName(*collection, index));
}

void PutColourName(std::vector<uint8_t>& out, const PresLib* lib, int16_t index) {
  PutName(out, lib == nullptr ? std::string_view() : lib->colors.NameOf(index));
}

// 65534 passes unchanged, while -1, 65535 and anything larger become kNoIndex.
uint16_t ToU16Index(int32_t index) { return index < 0 || index >= kNoIndex ? kNoIndex : static_cast<uint16_t>(index); }

template <typename T>
const T* SameType(const InstBS* self, const InstBS* other) {
  // The cast below relies on a type code belonging to one class. It also keeps a TX from equalling
  // a TE that shares its text fields.
  if (other == nullptr || other->type != self->type) return nullptr;
  return static_cast<const T*>(other);
}

}  // namespace

uint16_t LookupSymbolIndex(const PresLib* lib, std::string_view name) {
  // A missing library or an empty name skips the search and yields no index.
  return lib == nullptr || name.empty() ? kNoIndex : ToU16Index(lib->symbols.Find(name));
}

uint16_t LookupLineStyleIndex(const PresLib* lib, std::string_view name) {
  return lib == nullptr || name.empty() ? kNoIndex : ToU16Index(lib->linestyles.Find(name));
}

uint16_t LookupPatternIndex(const PresLib* lib, std::string_view name) {
  return lib == nullptr || name.empty() ? kNoIndex : ToU16Index(lib->patterns.Find(name));
}

int16_t LookupColourIndex(const PresLib* lib, std::string_view name) {
  if (lib == nullptr || name.empty()) return -1;
  const int32_t i = lib->colors.IndexOf(name);
  // Colour indexes are signed, so the marker here is -1. An index above 32767 does not fit and is
  // treated as not found.
  return i < 0 || i > INT16_MAX ? int16_t(-1) : static_cast<int16_t>(i);
}

void HashCombineFloat(uint32_t& seed, float value) {
  // 0.0 and -0.0 compare equal but differ in their bits, so both hash as 0 to agree with Equals.
  const uint32_t bits = value == 0.0f ? 0u : std::bit_cast<uint32_t>(value);
  HashCombineBytes(seed, bits, 4);
}

std::unique_ptr<InstBS> InstBS::Create(uint32_t code) {
  // Only the low byte counts: 0x0105 selects the same class as 0x05. An unknown code gives null,
  // which callers must test.
  switch (static_cast<uint8_t>(code)) {
    case kTX: return std::make_unique<InstTX>();
    case kTE: return std::make_unique<InstTE>();
    case kSY: return std::make_unique<InstSY>();
    case kSYA: return std::make_unique<InstSYA>();
    case kSYD: return std::make_unique<InstSYD>();
    case kSYS: return std::make_unique<InstSYS>();
    case kDIR: return std::make_unique<InstDIR>();
    case kSEC: return std::make_unique<InstSEC>();
    case kLS: return std::make_unique<InstLS>();
    case kLC: return std::make_unique<InstLC>();
    case kAC: return std::make_unique<InstAC>();
    case kAP: return std::make_unique<InstAP>();
    case kCS: return std::make_unique<InstCS>();
    case kDP: return std::make_unique<InstDP>();
    case kSL: return std::make_unique<InstSL>();
    default: return nullptr;
  }
}

// --- TX, TE ----------------------------------------------------------------

bool InstTX::ReadTx(ByteCursor& in, const PresLib* lib) {
  std::string name;
  // The chain follows the byte order of the record and stops at the first field that cannot be
  // read. Fields before it keep their new values, so a failed object should be discarded, as
  // ReadInstList does.
  if (!in.Name(text) || !in.U16(bodySize) || !in.U8(hjust) || !in.U8(vjust) || !in.U8(space) || !in.U8(fontStyle) ||
      !in.U8(wrap) || !in.I8(xoffs) || !in.I8(yoffs) || !in.U8(halo)) {
    return false;
  }
  // The halo colour name is present only for a nonzero halo. Reading it unconditionally would take
  // the text colour's name for it and shift the rest.
  if (halo != 0) {
    if (!in.Name(name)) return false;
    haloColour = LookupColourIndex(lib, name);
  }
  if (!in.Name(name)) return false;
  colour = LookupColourIndex(lib, name);
  return in.I32(displayGroup);
}

void InstTX::WriteTx(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutName(out, text);
  PutU16(out, bodySize);
  for (uint8_t b :
       {hjust, vjust, space, fontStyle, wrap, static_cast<uint8_t>(xoffs), static_cast<uint8_t>(yoffs), halo}) {
    PutU8(out, b);
  }
  // Same condition as in ReadTx; the two must change together.
  if (halo != 0) PutColourName(out, lib, haloColour);
  PutColourName(out, lib, colour);
  PutI32(out, displayGroup);
}

bool InstTX::EqualsTx(const InstTX& o) const {
  // With the halo off its colour has no effect, so a leftover value does not make two texts
  // differ.
  if (halo != o.halo || (halo != 0 && haloColour != o.haloColour)) return false;
  return text == o.text && bodySize == o.bodySize && hjust == o.hjust && vjust == o.vjust && space == o.space &&
         fontStyle == o.fontStyle && wrap == o.wrap && xoffs == o.xoffs && yoffs == o.yoffs && colour == o.colour &&
         displayGroup == o.displayGroup;
}

void InstTX::HashTx(uint32_t& seed) const {
  // Including the type separates a TX from a TE with the same text fields.
  Hash8(seed, type);
  HashCombineString(seed, text);
  Hash16(seed, bodySize);
  Hash8(seed, hjust);
  Hash8(seed, vjust);
  Hash8(seed, space);
  Hash8(seed, fontStyle);
  Hash8(seed, wrap);
  Hash8(seed, xoffs);
  Hash8(seed, yoffs);
  Hash8(seed, halo);
  // Left out under the same condition as in EqualsTx; otherwise equal texts could hash
  // differently.
  if (halo != 0) Hash16(seed, haloColour);
  Hash16(seed, colour);
  Hash32(seed, displayGroup);
}

bool InstTX::Read(ByteCursor& in, const PresLib* lib) { return ReadTx(in, lib); }
void InstTX::Write(std::vector<uint8_t>& out, const PresLib* lib) const { WriteTx(out, lib); }
bool InstTX::Equals(const InstBS* other) const {
  const auto* o = SameType<InstTX>(this, other);
  return o != nullptr && EqualsTx(*o);
}
void InstTX::HashInto(uint32_t& seed) const { HashTx(seed); }

bool InstTE::Read(ByteCursor& in, const PresLib* lib) {
  attributes.clear();
  uint16_t count = 0;
  if (!ReadTx(in, lib) || !in.U16(count)) return false;
  // Each entry takes at least its two count bytes.
  if (in.remaining() / 2 < count) return false;
  attributes.resize(count);
  for (auto& a : attributes) {
    if (!in.Name(a)) return false;
  }
  return true;
}

void InstTE::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  WriteTx(out, lib);
  // The count field has 16 bits. Capping it once keeps the written count and the number of names
  // that follow in step.
  const size_t n = std::min<size_t>(attributes.size(), 0xFFFF);
  PutU16(out, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) PutName(out, attributes[i]);
}

bool InstTE::Equals(const InstBS* other) const {
  const auto* o = SameType<InstTE>(this, other);
  return o != nullptr && EqualsTx(*o) && StringListEqual(attributes, o->attributes);
}

void InstTE::HashInto(uint32_t& seed) const {
  HashTx(seed);
  // The entries enter in list order, which StringListEqual also respects.
  for (const auto& a : attributes) HashCombineString(seed, a);
}

// --- SY, SYA, SYD, SYS ------------------------------------------------------

bool InstSY::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  if (!in.Name(name)) return false;
  // An unknown name is not a read error: the symbol becomes kNoIndex and reading goes on with the
  // next field.
  symbol = LookupSymbolIndex(lib, name);
  return true;
}
void InstSY::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutItemName(out, lib ? &lib->symbols : nullptr, symbol);
}
bool InstSY::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSY>(this, other);
  return o != nullptr && symbol == o->symbol;
}
void InstSY::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash16(seed, symbol);
}

// The plain symbol part comes first and the attribute name follows, matching Write below.
bool InstSYA::Read(ByteCursor& in, const PresLib* lib) { return InstSY::Read(in, lib) && in.Name(attribute); }
void InstSYA::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  InstSY::Write(out, lib);
  PutName(out, attribute);
}
bool InstSYA::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSYA>(this, other);
  return o != nullptr && symbol == o->symbol && attribute == o->attribute;
}
void InstSYA::HashInto(uint32_t& seed) const {
  // The base call already mixes in the type and symbol, so only the extra field remains.
  InstSY::HashInto(seed);
  HashCombineString(seed, attribute);
}

bool InstSYD::Read(ByteCursor& in, const PresLib* lib) { return InstSY::Read(in, lib) && in.F32(rotation); }
void InstSYD::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  InstSY::Write(out, lib);
  PutF32(out, rotation);
}
bool InstSYD::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSYD>(this, other);
  // The rotation is compared exactly, without tolerance, so a NaN rotation is unequal even to
  // itself.
  return o != nullptr && symbol == o->symbol && rotation == o->rotation;
}
void InstSYD::HashInto(uint32_t& seed) const {
  InstSY::HashInto(seed);
  HashCombineFloat(seed, rotation);
}

bool InstSYS::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSYS>(this, other);
  // Order matters: symbols 1, 2 and symbols 2, 1 are different instructions.
  return o != nullptr && symbols == o->symbols;
}
void InstSYS::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  for (uint16_t s : symbols) Hash16(seed, s);
}

// --- DIR, SEC ---------------------------------------------------------------

bool InstDIR::Equals(const InstBS* other) const {
  const auto* o = SameType<InstDIR>(this, other);
  // Both floats are compared exactly; HashCombineFloat covers the one case where equal values have
  // different bits.
  return o != nullptr && range == o->range && orientation == o->orientation;
}
void InstDIR::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  HashCombineFloat(seed, range);
  HashCombineFloat(seed, orientation);
}

bool InstSEC::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSEC>(this, other);
  return o != nullptr && range == o->range && sector1 == o->sector1 && sector2 == o->sector2 &&
         arcRadius == o->arcRadius && colour == o->colour;
}
void InstSEC::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  HashCombineFloat(seed, range);
  HashCombineFloat(seed, sector1);
  HashCombineFloat(seed, sector2);
  Hash32(seed, arcRadius);
  Hash16(seed, colour);
}

// --- LS, LC, AC, AP, CS, DP, SL ---------------------------------------------

bool InstLS::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  // Style and width precede the colour name here, whereas AC and SL records begin with the name.
  if (!in.U8(pstyle) || !in.U8(width) || !in.Name(name)) return false;
  colour = LookupColourIndex(lib, name);
  return true;
}
void InstLS::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutU8(out, pstyle);
  PutU8(out, width);
  PutColourName(out, lib, colour);
}
bool InstLS::Equals(const InstBS* other) const {
  const auto* o = SameType<InstLS>(this, other);
  return o != nullptr && pstyle == o->pstyle && width == o->width && colour == o->colour;
}
void InstLS::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash8(seed, pstyle);
  Hash8(seed, width);
  Hash16(seed, colour);
}

bool InstLC::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  if (!in.Name(name)) return false;
  // Resolved in the line style collection; the same name in the symbol or pattern collection plays
  // no part.
  lineStyle = LookupLineStyleIndex(lib, name);
  return true;
}
void InstLC::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutItemName(out, lib ? &lib->linestyles : nullptr, lineStyle);
}
bool InstLC::Equals(const InstBS* other) const {
  const auto* o = SameType<InstLC>(this, other);
  return o != nullptr && lineStyle == o->lineStyle;
}
void InstLC::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash16(seed, lineStyle);
}

bool InstAC::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  // Both fields are read before the colour is looked up, so a truncated record leaves the colour
  // index untouched.
  if (!in.Name(name) || !in.U8(alpha)) return false;
  colour = LookupColourIndex(lib, name);
  return true;
}
void InstAC::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutColourName(out, lib, colour);
  PutU8(out, alpha);
}
bool InstAC::Equals(const InstBS* other) const {
  const auto* o = SameType<InstAC>(this, other);
  return o != nullptr && colour == o->colour && alpha == o->alpha;
}
void InstAC::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash16(seed, colour);
  Hash8(seed, alpha);
}

bool InstAP::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  if (!in.Name(name)) return false;
  pattern = LookupPatternIndex(lib, name);
  return true;
}
void InstAP::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutItemName(out, lib ? &lib->patterns : nullptr, pattern);
}
bool InstAP::Equals(const InstBS* other) const {
  const auto* o = SameType<InstAP>(this, other);
  return o != nullptr && pattern == o->pattern;
}
void InstAP::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash16(seed, pattern);
}

// The procedure is stored as a plain number, so no library is needed to read or write it.
bool InstCS::Read(ByteCursor& in, const PresLib*) { return in.U8(procedure); }
void InstCS::Write(std::vector<uint8_t>& out, const PresLib*) const { PutU8(out, procedure); }
bool InstCS::Equals(const InstBS* other) const {
  const auto* o = SameType<InstCS>(this, other);
  return o != nullptr && procedure == o->procedure;
}
void InstCS::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash8(seed, procedure);
}

bool InstDP::Read(ByteCursor& in, const PresLib*) { return in.Name(text); }
void InstDP::Write(std::vector<uint8_t>& out, const PresLib*) const { PutName(out, text); }
bool InstDP::Equals(const InstBS* other) const {
  const auto* o = SameType<InstDP>(this, other);
  return o != nullptr && text == o->text;
}
void InstDP::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  HashCombineString(seed, text);
}

bool InstSL::Read(ByteCursor& in, const PresLib* lib) {
  std::string name;
  // The name comes first, then width, cap and join as single bytes; Write repeats this order.
  if (!in.Name(name) || !in.U8(width) || !in.U8(cap) || !in.U8(join)) return false;
  colour = LookupColourIndex(lib, name);
  return true;
}
void InstSL::Write(std::vector<uint8_t>& out, const PresLib* lib) const {
  PutColourName(out, lib, colour);
  PutU8(out, width);
  PutU8(out, cap);
  PutU8(out, join);
}
bool InstSL::Equals(const InstBS* other) const {
  const auto* o = SameType<InstSL>(this, other);
  return o != nullptr && colour == o->colour && width == o->width && cap == o->cap && join == o->join;
}
void InstSL::HashInto(uint32_t& seed) const {
  Hash8(seed, type);
  Hash16(seed, colour);
  Hash8(seed, width);
  Hash8(seed, cap);
  Hash8(seed, join);
}

// --- InstList ---------------------------------------------------------------

InstList::~InstList() { FreeInstList(*this); }

// Ownership flags travel with the entries. The source is left empty, so its destructor has nothing
// to delete.
InstList::InstList(InstList&& other) noexcept : items_(std::move(other.items_)) { other.items_.clear(); }

InstList& InstList::operator=(InstList&& other) noexcept {
  // Without this test a self-move would free the list's own instructions before moving them.
  if (this != &other) {
    FreeInstList(*this);
    items_ = std::move(other.items_);
    other.items_.clear();
  }
  return *this;
}

void InstList::Append(std::unique_ptr<InstBS> inst) {
  if (!inst) return;
  // The pointer is released only after push_back succeeds, so the instruction is still deleted if
  // growing the vector throws.
  items_.push_back(Entry{inst.get(), true});
  inst.release();
}

// The list will not delete this instruction, so its owner must outlive the entry. Null is dropped,
// as in Append.
void InstList::AppendShared(InstBS* inst) {
  if (inst != nullptr) items_.push_back(Entry{inst, false});
}

void InstList::SortForDisplay() {
  // The stable sort keeps instructions of equal rank in their existing order. TX, SY, LS, AC
  // becomes AC, LS, SY, TX.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Entry& a, const Entry& b) { return InstDisplayOrderLess(a.inst, b.inst); });
}

InstList MakeInstList(std::unique_ptr<InstBS> inst) {
  InstList list;
  list.Append(std::move(inst));
  return list;
}

InstList CopyInstList(const InstList& list) {
  InstList copy;
  copy.items_.reserve(list.items_.size());
  // Entries point at the same instructions and are marked as not owned. The copy must not be used
  // after the owner frees them, and a change to an instruction shows in both lists.
  for (const auto& e : list.items_) copy.items_.push_back(InstList::Entry{e.inst, false});
  return copy;
}

void FreeInstList(InstList& list) {
  for (auto& e : list.items_) {
    // Borrowed entries are just forgotten.
    if (e.owned) delete e.inst;
  }
  list.items_.clear();
}

bool ReadInstList(InstList& list, std::span<const uint8_t> bytes, const PresLib* lib) {
  FreeInstList(list);
  ByteCursor in(bytes);
  uint8_t code = 0;
  // Running out of bytes at a code position is the normal end, so empty input succeeds with an
  // empty list.
  while (in.U8(code)) {
    auto inst = InstBS::Create(code);
    // Records carry no length, so an unknown code cannot be skipped and ends the read. Earlier
    // instructions stay in the list; LoadStyle frees them.
    if (!inst || !inst->Read(in, lib)) return false;
    list.Append(std::move(inst));
  }
  return true;
}

void WriteInstList(const InstList& list, std::vector<uint8_t>& out, const PresLib* lib) {
  for (size_t i = 0; i < list.size(); ++i) {
    // The code byte is written here and not by Write, mirroring ReadInstList, which consumes it
    // before calling Read.
    PutU8(out, list[i]->type);
    list[i]->Write(out, lib);
  }
}

bool InstListEqual(const InstList& a, const InstList& b) {
  // Equal sizes are settled first so that b[i] below stays in range.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compares position by position, so the same instructions in another order are unequal.
    if (a[i] == nullptr || !a[i]->Equals(b[i])) return false;
  }
  return true;
}

bool StringListEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

namespace {

// Lower ranks sort first: areas, then lines, symbols, texts and finally CS. A new instruction type
// without a case here gets 0 and sorts before them all.
int DisplayRank(uint8_t code) {
  switch (code) {
    case InstBS::kAC:
    case InstBS::kAP: return 1;
    case InstBS::kLS:
    case InstBS::kLC:
    case InstBS::kSL: return 2;
    case InstBS::kSY:
    case InstBS::kSYA:
    case InstBS::kSYD:
    case InstBS::kSYS:
    case InstBS::kDIR:
    case InstBS::kSEC:
    case InstBS::kDP: return 3;
    case InstBS::kTX:
    case InstBS::kTE: return 4;
    case InstBS::kCS: return 5;
    default: return 0;
  }
}

}  // namespace

bool InstDisplayOrderLess(const InstBS* a, const InstBS* b) {
  // A null instruction ranks 0. Equal ranks give false both ways, as the sort requires.
  return DisplayRank(a ? a->type : 0) < DisplayRank(b ? b->type : 0);
}

uint16_t BearingToSymbolRotation(double bearingDeg) {
  // NaN and infinity have no direction and give 0; converting them to an integer would be
  // meaningless.
  if (!std::isfinite(bearingDeg)) return 0;
  const uint16_t v = static_cast<uint16_t>(RoundHalfAwayI32(NormalizeDegrees(bearingDeg)));
  // Turns the bearing into the opposite sense of rotation, so 90 becomes 270. Zero is kept apart
  // to avoid returning 360, and 359.7 rounds to 360 and also ends as 0.
  return v == 0 ? 0 : static_cast<uint16_t>(360 - v);
}

}  // namespace Velmar
