#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "chart/feature_text.h"
#include "chart/render_context.h"

namespace Velmar {

class InstList;
class PassPainter;
class S57Dictionary;
class VECFile;
struct DisplaySettings;
struct LookupEntry;
struct ObjectGroup;

// Objects of a drawing pass that live for one cell: taken from the
// small-object pool (the heap while it is null) and given back to the class
// of their size when deleted. Only `new (std::nothrow)` builds them, so a
// failed allocation gives null and the caller leaves the object out.
struct PooledObject {
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, size_t size) noexcept;
};

// The working memory of one drawing pass over one chart cell: draw items
// collected per object group or feature and drawn in display-priority order,
// and an edge map that keeps one symbolisation per shared edge (the one of
// the highest priority; on equal priorities the later). Instruction lists the
// conditional procedures build for edges are interned, equal lists once.
// S57DrawC (view pass) and S57DrawT (tile pass) derive from it and filter the
// edges each takes. The pass owns its items, marks and interned lists; lookup
// entries and the cell are owned elsewhere. Not locked: the thread that
// renders charts is its only user.
class S57Draw {
 public:
  // One recorded edge (coordinate block) of the current cell.
  struct EdgeMark : PooledObject {
    int32_t blockOffset = 0;  // the key in the edge map
    int32_t blockSize = 0;
    int32_t featureOffset = 0;  // attribute record of the supplying feature; 0 none
    uint8_t tileOnly = 0;       // 1: the feature's own line, drawn by the tile pass only
    uint8_t reversed = 0;       // 1: walked last point first
    uint8_t priority = 0;
    const InstList* instructions = nullptr;  // not owned
  };

  // A draw item; Kind orders items of equal priority.
  class DrawItem : public PooledObject {
   public:
    virtual ~DrawItem() = default;
    virtual uint8_t Kind() const = 0;
    virtual uint8_t GeometryType() const = 0;  // 1 point, 2 line, 3 area
    virtual uint8_t Priority() const = 0;
    virtual const InstList* Instructions() const = 0;  // null for symbol sets
  };

  // Every feature of one object group that lies in the query box.
  class DrawItemL : public DrawItem {
   public:
    DrawItemL(const ObjectGroup* g, const LookupEntry* l) : group(g), lookup(l) {}
    uint8_t Kind() const override { return 0; }
    uint8_t GeometryType() const override;
    uint8_t Priority() const override;
    const InstList* Instructions() const override;

    const ObjectGroup* group;   // of the cell, not owned
    const LookupEntry* lookup;  // shared, not owned
  };

  // One area feature with the list a procedure computed for it.
  class DrawItemA : public DrawItem {
   public:
    DrawItemA(int32_t offset, int32_t size, std::unique_ptr<InstList> list, uint8_t priority);
    ~DrawItemA() override;
    uint8_t Kind() const override { return 1; }
    uint8_t GeometryType() const override { return 3; }
    uint8_t Priority() const override { return priority; }
    const InstList* Instructions() const override { return list.get(); }

    int32_t areaOffset;  // the attribute record follows at offset + size
    int32_t areaSize;
    std::unique_ptr<InstList> list;  // owned with its instructions
    uint8_t priority;
  };

  // One point feature with the list a procedure computed, at its pixel.
  class DrawItemP : public DrawItem {
   public:
    DrawItemP(int32_t px, int32_t py, std::unique_ptr<InstList> list, uint8_t priority);
    ~DrawItemP() override;
    uint8_t Kind() const override { return 2; }
    uint8_t GeometryType() const override { return 1; }
    uint8_t Priority() const override { return priority; }
    const InstList* Instructions() const override { return list.get(); }

    int32_t x;
    int32_t y;
    std::unique_ptr<InstList> list;
    uint8_t priority;
  };

  // Centred symbols placed at one pixel. The array is a pool block up to 128
  // bytes (64 indexes) and a heap block beyond; count is the vector's length
  // cut to 16 bits, 0 (no array) when empty or when the array could not be
  // had.
  class DrawItemSYS : public DrawItem {
   public:
    DrawItemSYS(int32_t px, int32_t py, uint8_t priority, const std::vector<uint16_t>& indexes);
    ~DrawItemSYS() override;
    uint8_t Kind() const override { return 3; }
    uint8_t GeometryType() const override { return 1; }
    uint8_t Priority() const override { return priority; }
    const InstList* Instructions() const override { return nullptr; }

    int32_t x;
    int32_t y;
    uint16_t* symbols = nullptr;  // owned
    uint16_t count = 0;
    uint8_t priority;
  };

  // Rotated centred symbols: each entry holds the symbol index in its high
  // 16 bits and the rotation in whole degrees in its low 16 bits.
  class DrawItemSYSA : public DrawItem {
   public:
    DrawItemSYSA(int32_t px, int32_t py, uint8_t priority, const std::vector<uint32_t>& entries);
    ~DrawItemSYSA() override;
    uint8_t Kind() const override { return 4; }
    uint8_t GeometryType() const override { return 1; }
    uint8_t Priority() const override { return priority; }
    const InstList* Instructions() const override { return nullptr; }

    int32_t x;
    int32_t y;
    uint32_t* entries = nullptr;  // owned
    uint16_t count = 0;
    uint8_t priority;
  };

  S57Draw();
  virtual ~S57Draw();
  S57Draw(const S57Draw&) = delete;
  S57Draw& operator=(const S57Draw&) = delete;

  // Deletes every item, gives every edge mark back, deletes the interned
  // lists and forgets the current cell.
  virtual void Reset();

  // Records one edge: a new mark, or the existing mark overwritten (feature,
  // tileOnly, reversed, list, priority) unless the new priority is lower.
  // False when refused or when no mark could be had.
  virtual bool AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
                       const InstList* list, int32_t featureOffset);

  // Records every edge of the current line (geometry type 2) or area (3)
  // record in g_cellRecords through the virtual AddEdge, leaving out
  // references flagged 0x10 and, for areas, 0x80. True when any was taken;
  // other geometry types give false.
  virtual bool AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                               int32_t featureOffset);

  // Returns the interned list equal to list, or null.
  const InstList* FindInstList(const InstList& list) const;
  // Takes a list into the interned set; the pass owns it from then on.
  void InternInstList(std::unique_ptr<InstList> list);

  // Hands a computed list to the current record's edges: the equal interned
  // list when there is one, else the new list, interned when an edge took it
  // and deleted otherwise. Returns whether any edge was taken.
  bool AddFeatureEdgesInterned(std::unique_ptr<InstList> computed, uint8_t geometryType, uint8_t tileOnly,
                               uint8_t priority, int32_t featureOffset);
  // The same for one edge.
  bool AddEdgeInterned(std::unique_ptr<InstList> computed, int32_t blockOffset, int32_t blockSize, uint8_t tileOnly,
                       uint8_t reversed, uint8_t priority, int32_t featureOffset);

  // Returns whether the feature whose attribute record lies at featureOffset
  // must not be drawn on the reference date. Loads the record into
  // g_cellRecords.feature first unless loaded is set (and sets it); a record
  // that cannot be loaded is out of date. Without a dictionary: false.
  bool IsOutOfDate(int32_t featureOffset, bool& loaded);

  // Gives every edge mark back to the pool and empties the edge map.
  void ReleaseEdges();
  // Deletes the items of one list and empties it.
  static void DeleteItems(std::vector<DrawItem*>& items);

  // What the pass reads besides the cell, each the process-wide one unless a
  // caller (a test) chose another.
  const S57Dictionary* Dictionary() const;
  void UseDictionary(const S57Dictionary* dictionary);
  const DisplaySettings& Settings() const;
  void UseSettings(const DisplaySettings* settings) { settings_ = settings; }
  // The texts of the current feature as the settings ask for them.
  FeatureTextSource TextSource() const;
  // True when the abort test says the render must stop.
  bool Aborted() const { return abortTest && abortTest(); }

  size_t InternedCount() const { return interned_.size(); }

  VECFile* cell = nullptr;               // the current cell, not owned; null between cells
  std::map<int32_t, EdgeMark*> edgeMap;  // by block offset; marks owned
  std::vector<DrawItem*> areaItems;      // owned
  std::vector<DrawItem*> lineItems;      // owned
  std::vector<DrawItem*> pointItems;     // owned, symbol sets too
  AbortTest abortTest;                   // polled between features
  LightDescriptionFn lightDescription;   // the text of "'LITDSN'"
  PassPainter* painter = nullptr;        // what the pass draws with, not owned; null draws nothing

 private:
  struct ListHash {
    size_t operator()(const InstList* list) const;
  };
  struct ListEqual {
    bool operator()(const InstList* a, const InstList* b) const;
  };
  void FreeInterned();

  std::unordered_set<InstList*, ListHash, ListEqual> interned_;  // owned with their instructions
  const S57Dictionary* dictionary_ = nullptr;
  bool dictionaryChosen_ = false;
  const DisplaySettings* settings_ = nullptr;
};

// Display-priority orders for stable sorts: lower priority first, then the
// lower kind (items) or the lower feature offset (marks).
bool DrawItemBefore(const S57Draw::DrawItem* a, const S57Draw::DrawItem* b);
bool EdgeMarkBefore(const S57Draw::EdgeMark* a, const S57Draw::EdgeMark* b);

}  // namespace Velmar
