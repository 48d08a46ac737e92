#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/cell_feature.h"
#include "chart/feature_mask.h"
#include "core/file_util.h"
#include "core/geo_types.h"
#include "core/mutex.h"

namespace Velmar {

class CellBytesCache;
class CellCipherKey;
class GeometryI;
class PresLib;
struct CellRecords;
struct LookupEntry;

// One object group of a cell: the features of one object class and primitive,
// with the group's lookups, SCAMIN, box and spatial index. 40 bytes in the file.
struct ObjectGroup {
  int32_t objectClass = 0;
  int32_t lookupIndex[2] = {0, 0};  // 1-based into the lookup table; <= 0 none
  int32_t scamin = 0;               // < 0 never drawn, 0 no limit, else largest denominator
  RectI box;                        // world units: min x, min y, max x, max y
  int32_t offset = 0;               // index root node or single leaf block
  uint8_t treeFlag = 0;             // 1: offset is an index node
  uint8_t count = 0;                // entries of that node or leaf
  uint8_t primitive = 0;            // 1 point, 2 line, 3 area
  uint8_t spare = 0;

  static ObjectGroup FromBytes(const uint8_t* bytes);
  void ToBytes(uint8_t* bytes) const;
};

// One open ".vec" chart cell: the checked header and object groups, the
// lookup table (loaded on first use, entries shared through LookupCache) and
// the cell's view of the global feature mask. Reads go to the file by offset
// (pread), so cursors and record readers on different threads never share a
// file position. The cell owns its groups and mask; cursors and records that
// read through it must not outlive it.
class VECFile {
 public:
  class Iterator;
  class LineData;
  class AreaData;
  class PointData;

  // One section item of the feature-key table: a feature's key and its local
  // offset (feature record for points and soundings, geometry record for
  // lines and areas).
  struct KeyedOffset {
    FeatureKey key;
    int32_t offset = 0;
  };
  // The four sections: points, soundings, lines, areas.
  struct KeyTable {
    std::vector<KeyedOffset> sections[4];
  };

  using PolygonFn = std::function<bool(const GeometryI& polygon, uint8_t value)>;
  using CancelFn = std::function<bool()>;

  VECFile() = default;
  ~VECFile();
  VECFile(const VECFile&) = delete;
  VECFile& operator=(const VECFile&) = delete;

  // Closes what is open, then opens the cell at the UTF-8 path and checks it:
  // header, magic, key (an enciphered cell needs one), group table and its
  // checksum. Returns false, closed, with the reason in why (when given);
  // a pipe or a device in the cell's place and a file larger than
  // kMaxCellBytes are refused unread (OpenFileForReading), never waited on.
  // With bytes, the file's bytes are shared from that cache when it holds
  // them for this very file, and kept there once read.
  bool Open(const std::string& path, const CellCipherKey* key, std::string* why = nullptr,
            CellBytesCache* bytes = nullptr);
  // Closes the file and forgets everything; the lookup entries stay in the
  // LookupCache.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Differs for every open of every cell in the process; 0 while closed.
  uint64_t openSerial() const { return openSerial_; }

  // Builds the lookup table on first use; true at once when it exists. False
  // without a table, on a short read or on an entry that runs past the table.
  // Threads sharing an open cell may call it together: the table is built
  // once, and a thread that got true reads it without a lock.
  bool LoadLookups(const PresLib* lib);
  // Rebuilds the cell's feature mask from the global one through the cell's
  // feature-key table. True without a mask when the global mask is empty;
  // false (no mask) without a key table or on a short or malformed table.
  bool BindMask(const FeatureMask& mask);
  // Reads the feature-key table; false without one or when it is short or
  // its counts do not fit the file.
  bool ReadKeyTable(KeyTable& out) const;

  // Reads the feature record at offset into feature. False (feature empty)
  // on a short read, a length below 14 or beyond the file, or a record whose
  // parts run past its length.
  bool ReadFeature(int64_t offset, CellFeature& feature) const;

  // Builds the line or area held in area into out (one ring without part
  // sizes, or one part size per ring), reading each edge into points. False
  // when an edge cannot be read, holds no point, or out cannot grow.
  bool BuildPolygon(const AreaData& area, PointData& points, GeometryI& out) const;
  // The same with the drawing passes' shared records (g_cellRecords) into
  // g_scratchGeometry.
  bool BuildPolygon() const;

  // Walks the coverage areas whose CATCOV value has a bit in mode & 3, then,
  // with mode & 4, the cell box (value 4), handing each polygon to polygonFn
  // (false ends the walk). cancelFn, asked before each group and feature,
  // ends the walk by returning true. Either callback may be empty. Uses the
  // shared records and g_scratchGeometry. Returns false when cancelFn ended
  // the walk or a record of it did not read (the cell cut short or
  // overwritten): what was handed over is then only part of the cell's.
  bool ForEachCoverage(uint8_t mode, const PolygonFn& polygonFn, const CancelFn& cancelFn) const;
  // The same with records and a polygon of the caller's: any thread may walk
  // a cell of its own so.
  bool ForEachCoverage(uint8_t mode, const PolygonFn& polygonFn, const CancelFn& cancelFn, CellRecords& records,
                       GeometryI& polygon) const;

  // Walks every group's index, leaf blocks, geometry records with their
  // coordinate blocks and feature records, and checks that each lies in the
  // file and reads. A cell that fails is not drawn at all rather than drawn
  // in part; why names the first record that failed.
  bool CheckRecords(std::string* why) const;

  // Reads exactly n bytes at offset; false on a short read or a bad offset.
  bool ReadAt(int64_t offset, void* dst, size_t n) const;
  // True when the size bytes from offset lie in the file; checked before any
  // buffer is sized from a stored length.
  bool Holds(int64_t offset, int64_t size) const {
    return offset >= 0 && size >= 0 && offset <= fileSize_ && size <= fileSize_ - offset;
  }
  int64_t fileSize() const { return fileSize_; }
  // The open file's identity as it was at the open.
  const FileIdentity& fileIdentity() const { return identity_; }
  // True when the open file is still as it was at the open: false once it
  // was written in place (a file replaced by a rename stays as it was).
  bool UnchangedSinceOpen() const;

  // Header fields.
  uint8_t kind() const { return kind_; }
  int32_t version() const { return version_; }
  int32_t soundingDivisor() const { return soundingDivisor_; }
  const RectD& cellBoxM() const { return cellBoxM_; }  // Mercator metres
  int32_t lookupOffset() const { return lookupOffset_; }
  int32_t lookupSize() const { return lookupSize_; }
  int32_t keyTableOffset() const { return keyTableOffset_; }
  bool enciphered() const { return enciphered_; }
  // Header fields kept as stored; nothing here interprets them.
  int32_t headerWord52() const { return headerWord52_; }
  int32_t headerWord96(int i) const { return headerWords96_[i & 1]; }
  uint8_t headerByte106() const { return headerByte106_; }
  int32_t headerByte116() const { return headerByte116_; }

  // The groups; the cell store may change their SCAMIN.
  const std::vector<ObjectGroup>& groups() const { return groups_; }
  std::vector<ObjectGroup>& groups() { return groups_; }

  // The lookup table after LoadLookups, in file order.
  const std::vector<const LookupEntry*>& lookups() const { return lookups_; }
  // Returns the entry of a 1-based lookup index; null for none.
  const LookupEntry* Lookup(int32_t index) const;
  bool lookupsLoaded() const { return lookupsLoaded_.load(std::memory_order_acquire); }

  // The cell's feature mask; null when nothing of the cell is masked.
  const CellFeatureMask* mask() const { return mask_.get(); }

 private:
  friend class Iterator;
  struct WalkBudget;

  bool ReadHeader(const CellCipherKey* key, std::string& why);
  bool ReadGroups(const CellCipherKey* key, int32_t groupCount, uint32_t crc, std::string& why);
  void CollectLeaves(int32_t offset, uint8_t count, const RectI* rect, bool pointsOnEdges, WalkBudget& budget,
                     std::vector<int32_t>& offsets, std::vector<uint8_t>& counts) const;
  bool ParseLookups(const std::vector<uint8_t>& table, const PresLib* lib, std::vector<const LookupEntry*>& out) const;

  // Reads the whole file into held_ when it is small enough, or shares the
  // bytes the cache keeps for it; nothing held when it is larger, memory
  // runs out or the read falls short.
  void HoldContents(const std::string& path, CellBytesCache* cache);

  // Cells up to this size are read into memory once at open: the drawing
  // passes read the same small records again for every tile, and a copy
  // from memory costs far less than a read from the file each time.
  static constexpr int64_t kMaxHeldBytes = int64_t{8} << 20;

  int fd_ = -1;
  uint64_t openSerial_ = 0;
  int64_t fileSize_ = 0;
  FileIdentity identity_;
  std::shared_ptr<const uint8_t[]> held_;  // the file's bytes, or null; never changed once held
  std::vector<ObjectGroup> groups_;
  int32_t headerWord52_ = 0;
  int32_t soundingDivisor_ = 0;
  RectD cellBoxM_;
  int32_t headerWords96_[2] = {0, 0};
  uint8_t headerByte106_ = 0;
  uint8_t kind_ = 0;
  int32_t headerByte116_ = 0;
  int32_t version_ = 0;
  bool enciphered_ = false;
  int32_t lookupOffset_ = 0;
  int32_t lookupSize_ = 0;
  std::vector<const LookupEntry*> lookups_;  // written once, before lookupsLoaded_
  std::atomic<bool> lookupsLoaded_{false};
  Mutex lookupsMutex_;  // held while the table is built
  int32_t keyTableOffset_ = 0;
  std::unique_ptr<CellFeatureMask> mask_;
};

// A cursor over the features of one group: all of them, or those whose leaf
// entries meet a rectangle; forwards, or backwards after setting reversed and
// rewinding. A value object of the caller, valid while its cell stays open.
class VECFile::Iterator {
 public:
  // All features of the group.
  void Init(const VECFile& cell, const ObjectGroup& group);
  // The features whose entries meet rect: boxes of lines and areas overlap
  // it strictly, points lie on or inside it. For points the group and index
  // boxes need only touch the rectangle, so that a point on its edge is found
  // however the leaves were packed.
  void InitInRect(const VECFile& cell, const ObjectGroup& group, const RectI& rect);
  // Goes back before the first entry (after the last when reversed).
  void Rewind();
  // Moves to the next entry (the previous one when reversed). False at the
  // end or when a leaf block cannot be read or is malformed.
  bool Next();

  bool reversed = false;

  int32_t entrySize() const { return entrySize_; }
  size_t leafCount() const { return leafOffsets_.size(); }
  // The bytes of the current entry.
  const uint8_t* Entry() const;

  // Lines and areas: the entry's box, geometry record and feature record.
  RectI Box() const;
  int32_t GeometryOffset() const;
  int32_t GeometrySize() const;
  // The feature record: after the geometry record for lines and areas, the
  // stored offset for points and soundings.
  int64_t FeatureOffset() const;
  // Points and soundings.
  IntPoint Position() const;
  // Points: low 4 bits position quality, 0x10 validity dates.
  uint8_t PointFlags() const;
  // Soundings: the stored depth (divide by the cell's sounding divisor) and
  // the sounding flags.
  int32_t StoredDepth() const;
  uint8_t SoundingFlags() const;

 private:
  void Start(const VECFile& cell, const ObjectGroup& group);
  bool Candidate() const;
  bool LoadLeaf();
  bool Step();

  const VECFile* cell_ = nullptr;
  std::vector<int32_t> leafOffsets_;
  std::vector<uint8_t> leafCounts_;
  int32_t entrySize_ = 0;
  uint8_t leaf_[192] = {};
  int32_t entryIndex_ = -1;  // -1 before the first entry of a leaf
  int32_t leafIndex_ = -1;
  RectI rect_;
  bool filter_ = false;
};

// The geometry record of a line: the feature flags, and per edge a flag byte
// and a reference to its coordinate block. The buffer grows to the largest
// record read and is kept.
class VECFile::LineData {
 public:
  LineData() = default;
  LineData(const LineData&) = delete;
  LineData& operator=(const LineData&) = delete;
  virtual ~LineData() = default;

  // Reads the record of size bytes at offset. False (record empty) for a size
  // below 5 or past the file, a short read, or edge references that run past
  // the record.
  virtual bool Read(const VECFile& cell, int64_t offset, int32_t size);
  // Frees the buffer and empties the record.
  virtual void Clear();

  uint8_t featureFlags() const { return featureFlags_; }
  int32_t edgeCount() const { return edgeCount_; }
  // Where the record read last lies in its cell; size 0 when none was read.
  int64_t recordOffset() const { return offset_; }
  int32_t recordSize() const { return size_; }
  // Low 4 bits position quality; 0x10 (areas also 0x80) left out of the
  // feature's edges; 0x20 walked last point first.
  uint8_t EdgeFlags(int32_t i) const;
  int32_t EdgeOffset(int32_t i) const;
  int32_t EdgeSize(int32_t i) const;

 protected:
  // Reads the line part; size is the bytes read, end where the line part ends.
  bool ReadLinePart(const VECFile& cell, int64_t offset, int32_t size, size_t& end);

  std::vector<uint8_t> buffer_;
  int64_t offset_ = 0;
  int32_t size_ = 0;
  uint8_t featureFlags_ = 0;
  int32_t edgeCount_ = 0;
  size_t flagsAt_ = 0;
  size_t refsAt_ = 0;
};

// The geometry record of an area: a line record followed, when the record is
// long enough, by the ring count and, for more than one ring, the number of
// edges of each ring (adding up to the edge count).
class VECFile::AreaData : public LineData {
 public:
  // False also for rings that run past the record or do not add up.
  bool Read(const VECFile& cell, int64_t offset, int32_t size) override;
  // Reads a line record as one ring.
  bool ReadLine(const VECFile& cell, int64_t offset, int32_t size);
  void Clear() override;

  int32_t ringCount() const { return ringCount_; }
  // Edges of ring i; only meaningful for a ring count above 1.
  int32_t RingSize(int32_t i) const;

 private:
  bool Fail();

  int32_t ringCount_ = 0;
  size_t ringsAt_ = 0;  // 0 when the ring count is 1 or less
};

// A coordinate block: size / 8 points of world units. The buffer grows to the
// largest block read and is kept.
class VECFile::PointData {
 public:
  // False (no points) for a negative size, a block past the file or a short
  // read.
  bool Read(const VECFile& cell, int64_t offset, int32_t size);
  void Clear();

  int32_t count() const { return count_; }
  const IntPoint* points() const { return points_.data(); }

 private:
  int32_t count_ = 0;
  std::vector<IntPoint> points_;
};

// The records the chart drawing passes share: the current feature and the
// scratch line/area and point records. No lock: only the render thread uses
// them while a pass runs; other threads read cells with records of their own.
struct CellRecords {
  CellFeature feature;
  VECFile::AreaData area;
  VECFile::PointData points;
};
extern CellRecords g_cellRecords;

}  // namespace Velmar
