/*
 * Holds what one drawing pass gathers for a chart cell until Reset frees it. Draw items wait in
 * three lists for areas, lines and points, while edges go into a map keyed by block offset, so two
 * features sharing a border end up with one mark. AddFeatureEdges walks the record already read
 * into g_cellRecords.area and hands its edges to the virtual AddEdge, where a derived pass can
 * refuse them. The interned variants take the same path and then settle who owns a computed list.
 * Marks borrow their lists, so the interned set has to outlive them.
 */
#include "chart/s57_draw.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chart/lookup_cache.h"
#include "chart/small_object_pool.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib_loader.h"

namespace Velmar {

namespace {

constexpr size_t kInternedBuckets = 8;

// Copies n values into a block of the pool (the heap beyond 128 bytes).
template <typename T>
T* CopyToBlock(const std::vector<T>& values, uint16_t n) {
  if (n == 0) return nullptr;
  auto* block = static_cast<T*>(SmallObjectPool::Allocate(sizeof(T) * n));
  if (block != nullptr) std::memcpy(block, values.data(), sizeof(T) * n);
  return block;
}

}  // namespace

void* PooledObject::operator new(size_t size, const std::nothrow_t&) noexcept {
  return SmallObjectPool::Allocate(size);
}

// Deleting through a DrawItem pointer passes the size of the real type because the destructor is
// virtual, and the pool needs that size to take the block back.
void PooledObject::operator delete(void* block, size_t size) noexcept {
  if (block != nullptr) SmallObjectPool::FreeSized(block, size);
}

// Draw items ------------------------------------------------------------------

uint8_t S57Draw::DrawItemL::GeometryType() const { return group->primitive; }
uint8_t S57Draw::DrawItemL::Priority() const { return lookup->displayPriority; }
const InstList* S57Draw::DrawItemL::Instructions() const { return &lookup->instructions; }

S57Draw::DrawItemA::DrawItemA(int32_t offset, int32_t size, std::unique_ptr<InstList> l, uint8_t p)
    : areaOffset(offset), areaSize(size), list(std::move(l)), priority(p) {}
S57Draw::DrawItemA::~DrawItemA() = default;

S57Draw::DrawItemP::DrawItemP(int32_t px, int32_t py, std::unique_ptr<InstList> l, uint8_t p)
    : x(px), y(py), list(std::move(l)), priority(p) {}
S57Draw::DrawItemP::~DrawItemP() = default;

S57Draw::DrawItemSYS::DrawItemSYS(int32_t px, int32_t py, uint8_t p, const std::vector<uint16_t>& indexes)
    : x(px), y(py), priority(p) {
  const auto n = static_cast<uint16_t>(indexes.size());
  symbols = CopyToBlock(indexes, n);
  // The destructor works out the block size from count, so count has to match what was allocated:
  // three symbols are 6 bytes both times.
  count = symbols != nullptr ? n : 0;
}

S57Draw::DrawItemSYS::~DrawItemSYS() {
  if (symbols != nullptr) SmallObjectPool::FreeSized(symbols, sizeof(uint16_t) * count);
}

S57Draw::DrawItemSYSA::DrawItemSYSA(int32_t px, int32_t py, uint8_t p, const std::vector<uint32_t>& values)
    : x(px), y(py), priority(p) {
  const auto n = static_cast<uint16_t>(values.size());
  entries = CopyToBlock(values, n);
  count = entries != nullptr ? n : 0;
}

S57Draw::DrawItemSYSA::~DrawItemSYSA() {
  if (entries != nullptr) SmallObjectPool::FreeSized(entries, sizeof(uint32_t) * count);
}

// Priority 4 of kind 3 comes before priority 5 of kind 0; within priority 5, kind 0 comes before
// kind 3. Equal pairs give false both ways, as a sort requires.
bool DrawItemBefore(const S57Draw::DrawItem* a, const S57Draw::DrawItem* b) {
  const uint8_t pa = a->Priority(), pb = b->Priority();
  return pa < pb || (pa == pb && a->Kind() < b->Kind());
}

bool EdgeMarkBefore(const S57Draw::EdgeMark* a, const S57Draw::EdgeMark* b) {
  return a->priority < b->priority || (a->priority == b->priority && a->featureOffset < b->featureOffset);
}

// The pass ---------------------------------------------------------------------

size_t S57Draw::ListHash::operator()(const InstList* list) const {
  // The hash comes from the instructions, not the pointer, so a freshly built list can find an
  // equal one already stored. A stored list must therefore not change.
  uint32_t seed = 0;
  for (size_t i = 0; i < list->size(); ++i) (*list)[i]->HashInto(seed);
  return seed;
}

bool S57Draw::ListEqual::operator()(const InstList* a, const InstList* b) const { return InstListEqual(*a, *b); }

S57Draw::S57Draw() : interned_(kInternedBuckets) { interned_.max_load_factor(1.0f); }

// The derived part is already gone here, so a derived pass frees its own items in its own
// destructor.
S57Draw::~S57Draw() { S57Draw::Reset(); }

void S57Draw::Reset() {
  DeleteItems(areaItems);
  DeleteItems(lineItems);
  DeleteItems(pointItems);
  ReleaseEdges();
  // Comes after the marks are gone, since they may point into these lists.
  FreeInterned();
  cell = nullptr;
}

void S57Draw::DeleteItems(std::vector<DrawItem*>& items) {
  for (DrawItem* item : items) delete item;
  items.clear();
}

void S57Draw::ReleaseEdges() {
  for (auto& [offset, mark] : edgeMap) delete mark;
  edgeMap.clear();
}

void S57Draw::FreeInterned() {
  for (InstList* list : interned_) delete list;
  interned_.clear();
}

bool S57Draw::AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
                      const InstList* list, int32_t featureOffset) {
  const auto found = edgeMap.find(blockOffset);
  if (found != edgeMap.end()) {
    EdgeMark* mark = found->second;
    // With a mark of priority 5 in place, 4 is refused while 5 and 6 replace it. The replaced list
    // is not deleted, because other marks may share it.
    if (priority < mark->priority) return false;
    mark->featureOffset = featureOffset;
    mark->tileOnly = tileOnly;
    mark->reversed = reversed;
    mark->instructions = list;
    mark->priority = priority;
    return true;
  }
  auto* mark = new (std::nothrow) EdgeMark;
  if (mark == nullptr) return false;
  mark->blockOffset = blockOffset;
  mark->blockSize = blockSize;
  mark->featureOffset = featureOffset;
  mark->tileOnly = tileOnly;
  mark->reversed = reversed;
  mark->priority = priority;
  mark->instructions = list;
  edgeMap.emplace(blockOffset, mark);
  return true;
}

bool S57Draw::AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                              int32_t featureOffset) {
  if (geometryType != 2 && geometryType != 3) return false;
  const VECFile::AreaData& record = g_cellRecords.area;
  // Flags 0xA0 are skipped for an area because of bit 0x80, but a line takes the same reference
  // and, through 0x20, walks it reversed.
  const uint8_t skipped = geometryType == 3 ? 0x90 : 0x10;
  bool taken = false;
  for (int32_t i = 0; i < record.edgeCount(); ++i) {
    const uint8_t flags = record.EdgeFlags(i);
    if ((flags & skipped) != 0) continue;
    const uint8_t reversed = (flags & 0x20) != 0 ? 1 : 0;
    if (AddEdge(record.EdgeOffset(i), record.EdgeSize(i), tileOnly, reversed, priority, list, featureOffset)) {
      taken = true;
    }
  }
  return taken;
}

const InstList* S57Draw::FindInstList(const InstList& list) const {
  const auto found = interned_.find(const_cast<InstList*>(&list));
  return found != interned_.end() ? *found : nullptr;
}

void S57Draw::InternInstList(std::unique_ptr<InstList> list) {
  if (list == nullptr) return;
  InstList* raw = list.get();
  // release runs only when the set took the pointer; if an equal list was there, the unique_ptr
  // deletes this one on return.
  if (interned_.insert(raw).second) list.release();
}

bool S57Draw::AddFeatureEdgesInterned(std::unique_ptr<InstList> computed, uint8_t geometryType, uint8_t tileOnly,
                                      uint8_t priority, int32_t featureOffset) {
  if (const InstList* shared = FindInstList(*computed)) {
    return AddFeatureEdges(geometryType, tileOnly, priority, shared, featureOffset);
  }
  const bool taken = AddFeatureEdges(geometryType, tileOnly, priority, computed.get(), featureOffset);
  // The marks now point at this very list, so it must survive. FindInstList found no equal one
  // above, so the insert succeeds and the pointer stays valid.
  if (taken) InternInstList(std::move(computed));
  return taken;
}

bool S57Draw::AddEdgeInterned(std::unique_ptr<InstList> computed, int32_t blockOffset, int32_t blockSize,
                              uint8_t tileOnly, uint8_t reversed, uint8_t priority, int32_t featureOffset) {
  if (const InstList* shared = FindInstList(*computed)) {
    return AddEdge(blockOffset, blockSize, tileOnly, reversed, priority, shared, featureOffset);
  }
  const bool taken = AddEdge(blockOffset, blockSize, tileOnly, reversed, priority, computed.get(), featureOffset);
  if (taken) InternInstList(std::move(computed));
  return taken;
}

bool S57Draw::IsOutOfDate(int32_t featureOffset, bool& loaded) {
  const S57Dictionary* dictionary = Dictionary();
  if (dictionary == nullptr) return false;
  if (!loaded) {
    // Set even when the read fails; the true returned then tells the caller to drop the feature.
    loaded = true;
    if (cell == nullptr || !cell->ReadFeature(featureOffset, g_cellRecords.feature)) return true;
  }
  S57Date reference;
  if (!ReferenceDate(Settings().displayDate, reference)) return false;
  return IsFeatureOutOfDate(g_cellRecords.feature, dictionary, reference);
}

// The flag tells a chosen null, meaning no dictionary, from no choice at all. Settings has no such
// flag: null there means the global ones.
const S57Dictionary* S57Draw::Dictionary() const { return dictionaryChosen_ ? dictionary_ : LoadedDictionary(); }

void S57Draw::UseDictionary(const S57Dictionary* dictionary) {
  dictionary_ = dictionary;
  dictionaryChosen_ = true;
}

const DisplaySettings& S57Draw::Settings() const { return settings_ ? *settings_ : GlobalDisplaySettings(); }

FeatureTextSource S57Draw::TextSource() const {
  FeatureTextSource source;
  // A pointer to the shared record, so one source keeps serving as later features are read into
  // it.
  source.feature = &g_cellRecords.feature;
  source.dictionary = Dictionary();
  source.useNationalText = Settings().useNationalText;
  source.lightDescription = lightDescription;
  return source;
}

}  // namespace Velmar
