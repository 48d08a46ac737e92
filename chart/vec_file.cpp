/*
 * Reads a chart cell: its header, object groups, lookups, key table and feature records, through
 * ReadAt, which serves bytes from a copy in memory or from the file. Open reads the header and the
 * checksummed group table; the lookups follow on demand through LoadLookups, and features are read
 * one at a time at offsets that the group iterators yield. Sizes and counts found in the file are
 * checked against its length before buffers are sized from them. Open starts with Close and also
 * ends with it on failure, so a failed cell holds no half-read state.
 */
#include "chart/vec_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <climits>
#include <new>
#include <unordered_set>

#include "chart/cell_bytes_cache.h"
#include "chart/cell_cipher_key.h"
#include "chart/cell_layout.h"
#include "chart/lookup_cache.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "s52/inst_parser.h"

namespace Velmar {

using namespace CellLayout;

CellRecords g_cellRecords;

// A group is a 40-byte record: eight 4-byte integers for the class, lookups, scamin and box, a
// 4-byte offset at 32, and four single bytes from 36. ToBytes writes the same layout, so change
// both together.
ObjectGroup ObjectGroup::FromBytes(const uint8_t* p) {
  ObjectGroup g;
  g.objectClass = LoadI32(p);
  g.lookupIndex[0] = LoadI32(p + 4);
  g.lookupIndex[1] = LoadI32(p + 8);
  g.scamin = LoadI32(p + 12);
  g.box = LoadBox(p + 16);
  g.offset = LoadI32(p + 32);
  g.treeFlag = p[36];
  g.count = p[37];
  g.primitive = p[38];
  g.spare = p[39];
  return g;
}

void ObjectGroup::ToBytes(uint8_t* p) const {
  StoreI32(p, objectClass);
  StoreI32(p + 4, lookupIndex[0]);
  StoreI32(p + 8, lookupIndex[1]);
  StoreI32(p + 12, scamin);
  StoreI32(p + 16, box.left);
  StoreI32(p + 20, box.top);
  StoreI32(p + 24, box.right);
  StoreI32(p + 28, box.bottom);
  StoreI32(p + 32, offset);
  p[36] = treeFlag;
  p[37] = count;
  p[38] = primitive;
  p[39] = spare;
}

VECFile::~VECFile() { Close(); }

// Drops this object's share of the held bytes and its pointers to lookup entries. It takes no
// lock, so no other thread may be reading the cell or loading its lookups.
void VECFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  openSerial_ = 0;
  fileSize_ = 0;
  identity_ = FileIdentity();
  held_.reset();
  groups_.clear();
  groups_.shrink_to_fit();
  headerWord52_ = 0;
  soundingDivisor_ = 0;
  cellBoxM_ = RectD();
  headerWords96_[0] = headerWords96_[1] = 0;
  headerByte106_ = 0;
  kind_ = 0;
  headerByte116_ = 0;
  version_ = 0;
  enciphered_ = false;
  lookupOffset_ = 0;
  lookupSize_ = 0;
  lookups_.clear();
  lookups_.shrink_to_fit();
  lookupsLoaded_.store(false);
  keyTableOffset_ = 0;
  mask_.reset();
}

// Gives all n bytes or false; on a failed read dst may be partly written. A zero-length read
// succeeds at any non-negative offset while the cell is open.
bool VECFile::ReadAt(int64_t offset, void* dst, size_t n) const {
  if (fd_ < 0 || offset < 0) return false;
  if (n == 0) return true;
  // The offset is compared first so that the subtraction cannot go negative and turn into a huge
  // size_t.
  if (offset > fileSize_ || size_t(fileSize_ - offset) < n) return false;
  if (held_ != nullptr) {
    std::memcpy(dst, held_.get() + offset, n);
    return true;
  }
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file now ends before the size noted at open; without this test the loop would
    // never finish.
    if (got <= 0) return false;
    out += got;
    offset += got;
    n -= size_t(got);
  }
  return true;
}

// Holding the contents is optional: when the file is empty or too large, memory is refused or the
// read fails, held_ stays null and ReadAt goes on using the descriptor.
void VECFile::HoldContents(const std::string& path, CellBytesCache* cache) {
  held_.reset();
  if (fileSize_ <= 0 || fileSize_ > kMaxHeldBytes) return;
  if (cache != nullptr && (held_ = cache->Find(path, identity_)) != nullptr) return;
  // ReadAt must still go to the file here, which it does because held_ is null until the buffer is
  // completely filled.
  std::shared_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(fileSize_)]);
  if (bytes == nullptr || !ReadAt(0, bytes.get(), size_t(fileSize_))) return;
  held_ = std::move(bytes);
  if (cache != nullptr) cache->Keep(path, identity_, held_, fileSize_);
}

bool VECFile::Open(const std::string& path, const CellCipherKey* key, std::string* why, CellBytesCache* bytes) {
  Close();
  std::string reason;
  const auto fail = [&](std::string text) {
    Close();
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  // Never waits on a pipe or a device in the cell's place: the render thread
  // opens cells, and nothing may hold it.
  fd_ = OpenFileForReading(path, kMaxCellBytes, reason);
  if (fd_ < 0) return fail(path + ": " + reason);
  // The identity is taken before any contents are read, since it supplies the size that bounds
  // ReadAt and the key under which the bytes are cached.
  if (!FileIdentityOfFd(fd_, identity_)) return fail(path + ": " + std::strerror(errno));
  fileSize_ = identity_.sizeBytes;
  HoldContents(path, bytes);
  if (!ReadHeader(key, reason)) return fail(path + ": " + reason);
  static std::atomic<uint64_t> opens{0};
  // Counted across all cells, so every successful open gets a different number, starting at 1;
  // Close sets it back to 0.
  openSerial_ = ++opens;
  return true;
}

bool VECFile::ReadHeader(const CellCipherKey* key, std::string& why) {
  uint8_t h[kHeaderSize];
  if (!ReadAt(0, h, sizeof h)) {
    why = "shorter than the cell header";
    return false;
  }
  if (h[0] != 'V' || h[1] != 'E' || h[2] != 'C') {
    why = "not a cell file (bad magic)";
    return false;
  }
  kind_ = h[kKindByte];
  version_ = LoadI32(h + kVersion);
  // Versions are dates (yyyymmdd); anything else is a damaged header.
  const int32_t month = version_ / 100 % 100, day = version_ % 100;
  // Splits the number by decimal digits: 20051317 gives month 13 and is refused. The day is only
  // checked against 31, whatever the month.
  if (version_ < 19900101 || version_ > 20991231 || month < 1 || month > 12 || day < 1 || day > 31) {
    why = "version " + std::to_string(version_) + " is no cell format version (a yyyymmdd date)";
    return false;
  }
  lookupOffset_ = LoadI32(h + kLookupOffset);
  lookupSize_ = LoadI32(h + kLookupSize);
  enciphered_ = h[kEncipheredFlag] != 0;
  if (enciphered_) {
    if (key == nullptr) {
      why = "enciphered cell without a key";
      return false;
    }
    // Deciphers one block in place in h, so this must come before the fields below are loaded from
    // it.
    if (!key->Decipher(h + kSealedBlock, 1)) {
      why = "the cell cipher is not available";
      return false;
    }
  }
  // Older versions get offset 0, which ReadKeyTable and BindMask take to mean that the cell has no
  // key table.
  keyTableOffset_ = version_ > kLastVersionWithoutKeys ? LoadI32(h + kKeyTableOffset) : 0;
  headerByte116_ = h[kByte116];
  headerWord52_ = LoadI32(h + kWord52);
  soundingDivisor_ = LoadI32(h + kSoundingDivisor);
  cellBoxM_ =
      RectD(LoadF64(h + kCellBox), LoadF64(h + kCellBox + 8), LoadF64(h + kCellBox + 16), LoadF64(h + kCellBox + 24));
  headerWords96_[0] = LoadI32(h + kWords96);
  headerWords96_[1] = LoadI32(h + kWords96 + 4);
  headerByte106_ = h[kByte106];
  return ReadGroups(key, LoadI32(h + kGroupCount), LoadU32(h + kGroupTableCrc), why);
}

// Fills groups_ in file order. A failure can leave groups already appended; Open then clears them
// through Close.
bool VECFile::ReadGroups(const CellCipherKey* key, int32_t groupCount, uint32_t crc, std::string& why) {
  // The table must fit the file before anything is allocated for it.
  if (groupCount < 0 || (fileSize_ - kHeaderSize) / kGroupSize < groupCount) {
    why = "group count " + std::to_string(groupCount) + " does not fit the file";
    return false;
  }
  std::vector<uint8_t> table;
  try {
    table.resize(size_t(groupCount) * kGroupSize);
    groups_.reserve(size_t(groupCount));
  } catch (const std::bad_alloc&) {
    why = "no memory for the group table";
    return false;
  }
  if (!ReadAt(kHeaderSize, table.data(), table.size())) {
    why = "short group table";
    return false;
  }
  // key cannot be null here, as ReadHeader has already refused an enciphered cell without one.
  if (enciphered_ && !key->Decipher(table.data(), table.size() / CellCipherKey::kBlockSize)) {
    why = "the cell cipher is not available";
    return false;
  }
  uLong sum = crc32(0L, Z_NULL, 0);
  for (int32_t i = 0; i < groupCount; ++i) {
    const uint8_t* entry = table.data() + size_t(i) * kGroupSize;
    // The checksum runs over the deciphered bytes, which is why a wrong key shows up as a
    // mismatch.
    sum = crc32(sum, entry, kGroupSize);
    groups_.push_back(ObjectGroup::FromBytes(entry));
  }
  if (static_cast<uint32_t>(sum) != crc) {
    why = enciphered_ ? "group table checksum mismatch (wrong key?)" : "group table checksum mismatch";
    return false;
  }
  return true;
}

// Indices count from 1, so 1 gives the first entry, and 0, negative or too large values give null.
// Until LoadLookups has succeeded the list is empty and every index gives null. No lock is taken
// here, so call it only after LoadLookups has returned true.
const LookupEntry* VECFile::Lookup(int32_t index) const {
  if (index <= 0 || size_t(index) > lookups_.size()) return nullptr;
  return lookups_[size_t(index) - 1];
}

namespace {

// The TX that a lookup of an ACHARE group without texts gains, so that named
// anchorage areas show their names.
std::unique_ptr<InstBS> AnchorageNameText(const PresLib* lib) {
  // The cast below relies on Create returning an InstTX for kTX.
  std::unique_ptr<InstBS> inst = InstBS::Create(InstBS::kTX);
  auto* tx = static_cast<InstTX*>(inst.get());
  tx->text = "OBJNAM";
  tx->bodySize = 10;
  tx->hjust = 1;
  tx->vjust = 2;
  tx->space = 1;
  tx->fontStyle = 0;
  tx->wrap = 0;
  tx->xoffs = 0;
  tx->yoffs = -2;
  tx->halo = 0;
  tx->colour = LookupColourIndex(lib, "CHBLK");
  tx->displayGroup = 21;
  return inst;
}

bool HasText(const InstList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != nullptr && (list[i]->type == InstBS::kTX || list[i]->type == InstBS::kTE)) return true;
  }
  return false;
}

}  // namespace

// Loads once per open cell and may be called from several threads. The flag is tested without the
// lock for speed, then again under it, because another thread may have finished loading in
// between. After a success later calls return at once without looking at lib, so the first library
// stays in effect until Close. A failure leaves the flag unset, and the next call tries again.
bool VECFile::LoadLookups(const PresLib* lib) {
  if (lookupsLoaded_.load(std::memory_order_acquire)) return true;
  MutexLock lock(lookupsMutex_);
  if (lookupsLoaded_.load(std::memory_order_relaxed)) return true;
  if (fd_ < 0 || lookupSize_ <= 0) return false;
  std::vector<uint8_t> table;
  if (!Holds(lookupOffset_, lookupSize_)) return false;
  try {
    table.resize(size_t(lookupSize_));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ReadAt(lookupOffset_, table.data(), table.size())) return false;
  // Parsed into a local list so that a damaged table leaves lookups_ untouched.
  std::vector<const LookupEntry*> entries;
  if (!ParseLookups(table, lib, entries)) return false;
  lookups_ = std::move(entries);
  // Set last, with release order: a thread that sees true in the first test above also sees the
  // finished lookups_.
  lookupsLoaded_.store(true, std::memory_order_release);
  return true;
}

// Walks variable-length records, each a fixed head followed by instSize bytes of instructions,
// until the table is used up exactly. A cut-off head or an instruction size that is negative or
// runs past the end fails the whole parse.
bool VECFile::ParseLookups(const std::vector<uint8_t>& table, const PresLib* lib,
                           std::vector<const LookupEntry*>& out) const {
  std::unordered_set<int32_t> anchorage;
  for (const ObjectGroup& g : groups_) {
    if (g.objectClass != kClassAchare || (g.primitive != kPrimitivePoint && g.primitive != kPrimitiveArea)) continue;
    for (int32_t index : g.lookupIndex) {
      // Group indices count from 1 but the loop below counts entries from 0, so index 5 is stored
      // as 4; 0 means no lookup.
      if (index > 0) anchorage.insert(index - 1);
    }
  }
  const size_t size = table.size();
  size_t pos = 0;
  for (int32_t i = 0; pos < size; ++i) {
    if (size - pos < size_t(kLookupHeadSize)) return false;
    const uint8_t* head = table.data() + pos;
    const int32_t instSize = LoadI32(head + 7);
    // pos plus the head is already known to fit, so this subtraction cannot wrap.
    if (instSize < 0 || size - pos - kLookupHeadSize < size_t(instSize)) return false;
    auto entry = std::make_unique<LookupEntry>();
    entry->displayPriority = head[0];
    entry->radarIndication = head[1];
    entry->displayCategory = head[2];
    entry->viewingGroup = LoadI32(head + 3);
    ReadInstList(entry->instructions, std::span<const uint8_t>(head + kLookupHeadSize, size_t(instSize)), lib);
    // The text is added to the lookup, not the group, so any other group that refers to the same
    // lookup gets it too.
    if (anchorage.count(i) != 0 && !HasText(entry->instructions)) {
      entry->instructions.Append(AnchorageNameText(lib));
    }
    // Must come after the text is added: Intern hands back a const entry, which this cell only
    // points to and does not own.
    out.push_back(LookupCache::Instance().Intern(std::move(entry)));
    pos += kLookupHeadSize + size_t(instSize);
  }
  return true;
}

// The table is four counts followed by the items of the four sections in the same order. All
// checks and reads come before the sections are filled, so when it returns false they are empty.
bool VECFile::ReadKeyTable(KeyTable& out) const {
  for (auto& section : out.sections) section.clear();
  if (fd_ < 0 || keyTableOffset_ <= 0) return false;
  uint8_t countBytes[16];
  const int64_t countsAt = int64_t{keyTableOffset_} + kKeyCountsAt;
  if (!ReadAt(countsAt, countBytes, sizeof countBytes)) return false;
  // Summed in 64 bits because four 32-bit counts can exceed the range of int32_t.
  int64_t total = 0;
  int32_t counts[4];
  for (int i = 0; i < 4; ++i) {
    counts[i] = LoadI32(countBytes + 4 * i);
    if (counts[i] < 0) return false;
    total += counts[i];
  }
  const int64_t itemsAt = countsAt + 16;
  // The counts were just read from in front of itemsAt, so the difference is not negative;
  // dividing the space left avoids multiplying an unchecked total.
  if (total > (fileSize_ - itemsAt) / kKeyItemSize) return false;
  std::vector<uint8_t> items(size_t(total) * kKeyItemSize);
  if (!ReadAt(itemsAt, items.data(), items.size())) return false;
  const uint8_t* p = items.data();
  for (int s = 0; s < 4; ++s) {
    out.sections[s].resize(size_t(counts[s]));
    for (KeyedOffset& item : out.sections[s]) {
      item.key.number = LoadU32(p);
      item.key.part1 = LoadU16(p + 4);
      item.key.part2 = LoadU16(p + 6);
      item.offset = LoadI32(p + 8);
      p += kKeyItemSize;
    }
  }
  return true;
}

// Translates a mask given by feature keys into one given by this cell's record offsets, so that
// drawing can look features up without their keys. It returns false for a non-empty mask when the
// cell has no readable key table, and mask_ is then null. It is also null when nothing in the cell
// matches, which spares callers any lookups.
bool VECFile::BindMask(const FeatureMask& mask) {
  mask_.reset();
  if (mask.empty()) return true;
  if (fd_ < 0 || keyTableOffset_ <= 0) return false;
  KeyTable table;
  if (!ReadKeyTable(table)) return false;
  auto cellMask = std::make_unique<CellFeatureMask>();
  for (const KeyedOffset& item : table.sections[0]) {
    if (mask.points.count(item.key) != 0) cellMask->points.insert(item.offset);
  }
  for (const KeyedOffset& item : table.sections[1]) {
    const auto it = mask.soundings.find(item.key);
    // Stores a pointer into the caller's mask, so that mask must outlive this binding and its
    // soundings must not be erased or replaced meanwhile.
    if (it != mask.soundings.end()) cellMask->soundings[item.offset] = &it->second;
  }
  for (const KeyedOffset& item : table.sections[2]) {
    if (mask.lines.count(item.key) != 0) cellMask->lines.insert(item.offset);
  }
  for (const KeyedOffset& item : table.sections[3]) {
    if (mask.areas.count(item.key) != 0) cellMask->areas.insert(item.offset);
  }
  if (!cellMask->empty()) mask_ = std::move(cellMask);
  return true;
}

// The record is a 4-byte length followed by that many bytes, and only the latter are copied to the
// feature's buffer and parsed.
bool VECFile::ReadFeature(int64_t offset, CellFeature& feature) const {
  feature.Reset();
  // Most records are short: one read fetches the length with the record, a
  // second one only the rest of a longer record.
  uint8_t head[256];
  if (!Holds(offset, 4)) return false;
  // Near the end of the file fewer than 256 bytes remain, and asking ReadAt for more would fail.
  const size_t got = size_t(std::min<int64_t>(sizeof head, fileSize_ - offset));
  if (!ReadAt(offset, head, got)) return false;
  const int32_t length = LoadI32(head);
  // The length must fit what the file holds after it before a buffer grows.
  if (length < kMinFeatureRecord || !Holds(offset + 4, length)) return false;
  uint8_t* buffer = feature.Buffer(length);
  if (buffer == nullptr) return false;
  // For a length of 600 in mid-file, the head holds 252 bytes of the record and the second read
  // fetches the other 348 from offset + 256.
  const size_t inHead = std::min(size_t(length), got - 4);
  std::memcpy(buffer, head + 4, inHead);
  if (inHead < size_t(length) && !ReadAt(offset + 4 + int64_t(inHead), buffer + inHead, size_t(length) - inHead)) {
    return false;
  }
  return feature.Parse(length);
}

bool VECFile::ForEachCoverage(uint8_t mode, const PolygonFn& polygonFn, const CancelFn& cancelFn) const {
  // Uses the process-wide records and scratch polygon, so two threads must not run this overload
  // at once; the other one takes the caller's own.
  return ForEachCoverage(mode, polygonFn, cancelFn, g_cellRecords, g_scratchGeometry);
}

// Bits 1 and 2 of mode select coverage areas by their CATCOV value, and bit 4 adds the cell's box
// as a last polygon. The same polygon object is refilled for each call of polygonFn, so the
// callback must copy what it wants to keep. False means cancelled or failed, without telling
// which.
bool VECFile::ForEachCoverage(uint8_t mode, const PolygonFn& polygonFn, const CancelFn& cancelFn, CellRecords& records,
                              GeometryI& polygon) const {
  const auto cancelled = [&] { return cancelFn && cancelFn(); };
  if ((mode & 3) != 0) {
    for (const ObjectGroup& group : groups_) {
      if (cancelled()) return false;
      if (group.primitive != kPrimitiveArea || group.objectClass != kClassMcovr) continue;
      Iterator it;
      it.Init(*this, group);
      while (it.Next()) {
        if (cancelled()) return false;
        if (!ReadFeature(it.FeatureOffset(), records.feature)) return false;
        std::string_view text;
        // A coverage area without a CATCOV value is skipped and does not end the walk.
        if (!records.feature.GetText(kAttributeCatcov, text) || text.empty()) continue;
        const auto value = static_cast<uint8_t>(ParseDecimalInt(text));
        if ((value & mode) == 0) continue;
        if (!records.area.Read(*this, it.GeometryOffset(), it.GeometrySize())) return false;
        if (!BuildPolygon(records.area, records.points, polygon)) return false;
        // A callback that returns false has seen enough: that counts as success, and the cell box
        // is not offered either.
        if (polygonFn && !polygonFn(polygon, value)) return true;
      }
    }
  }
  if ((mode & 4) == 0) return true;
  const RectI box = ToWorldIntRect(cellBoxM_);
  polygon.Clear();
  // The first corner is repeated at the end to close the ring.
  const IntPoint corners[5] = {
      {box.left, box.top}, {box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}};
  for (const IntPoint& p : corners) {
    if (!polygon.AddPoint(p.x, p.y)) return false;
  }
  if (polygonFn) polygonFn(polygon, 4);
  return true;
}

// Asks the open descriptor, not the path, and compares with the identity noted by Open before it
// read the contents.
bool VECFile::UnchangedSinceOpen() const {
  FileIdentity now;
  return FileIdentityOfFd(fd_, now) && now == identity_;
}

}  // namespace Velmar
