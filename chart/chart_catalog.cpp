/*
 * Loads the list of chart cells from "cells.cat", indexes their boxes in a quad-tree and picks the
 * cells a view has to draw. A load fills the cell map first, then attaches coverage records by
 * cell name, and builds the tree last. A selection walks the tree with a scale filter, sorts what
 * it found into drawing order and then drops detailed cells that add nothing, which relies on that
 * order. Opening goes through two stores made on first use from the current folder and, for VEC
 * cells, projection and key, so Clear deletes them along with the list. The tree's nodes hold
 * plain pointers into the cell map and live no longer than its entries.
 */
#include "chart/chart_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "chart/cell_layout.h"
#include "chart/cell_store.h"
#include "chart/chart_file_source.h"
#include "chart/coverage_sources.h"
#include "chart/vec_file.h"
#include "core/data_source.h"
#include "core/engine_state.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/reader.h"
#include "core/text_util.h"
#include "s52/display_settings.h"

namespace Velmar {

namespace {

// "CAT", the ellipsoid kind, then four bytes that are read and not used. The record count follows
// as a separate word.
constexpr size_t kCatalogHeaderSize = 8;
constexpr uint32_t kMaxRecordSize = 256;
// 38 bytes before the name and 16 after it (four 32-bit values). With records of at most 256 bytes
// a name can have up to 202 bytes.
constexpr size_t kRecordFixedSize = 54;  // every field but the name
// Four single bytes, four doubles (32 bytes) and the 16-bit name length at offset 36 come first.
constexpr size_t kNameAt = 38;
constexpr size_t kMaxNodeCells = 16;

// Past this depth a node keeps every cell it is given, so that boxes the
// split cannot separate (equal, inverted or not numbers) end the descent.
constexpr int kMaxTreeDepth = 48;
// Boxes at least this wide or high span the world.
constexpr double kWorldSpanningM = 40000000;

double Width(const RectD& r) { return r.right - r.left; }
// Top is the smaller y here (Mercator metres grow northwards), so a proper box gives a positive
// height.
double Height(const RectD& r) { return r.bottom - r.top; }

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// A short read counts as a failure; there is no second attempt for the rest.
bool ReadExactly(IReader& in, void* dst, size_t n) { return in.Read(dst, static_cast<int32_t>(n)) == int32_t(n); }

// Fills an entry from one record of S bytes; false when the fixed fields and
// the name do not fit in the record.
bool ParseRecord(const uint8_t* r, size_t size, CellEntry& cell) {
  using namespace CellLayout;
  // This check comes before the name length is loaded, since that length lies in bytes 36 and 37.
  // A record of 60 bytes then passes with a name of 6 (54 + 6) and fails with one of 7. Bytes left
  // over after the last field are ignored.
  if (size < kNameAt) return false;
  const size_t nameLength = LoadU16(r + 36);
  if (kRecordFixedSize + nameLength > size) return false;
  cell.dataKind = r[0];
  cell.usageBand = r[1];
  cell.hidden = r[2];
  cell.transparent = r[3];
  cell.boxM = RectD(LoadF64(r + 4), LoadF64(r + 12), LoadF64(r + 20), LoadF64(r + 28));
  cell.name.assign(reinterpret_cast<const char*>(r + kNameAt), nameLength);
  // The scales and the draw order have no fixed offset: they start where the name ends.
  const uint8_t* tail = r + kNameAt + nameLength;
  cell.compilationScale = LoadU32(tail);
  cell.smallestDisplayScale = LoadI32(tail + 4);
  cell.largestDisplayScale = LoadI32(tail + 8);
  cell.drawOrder = LoadI32(tail + 12);
  return true;
}

// The quadrant (0 lower left, 1 lower right, 2 upper left, 3 upper right)
// wholly holding the box, or -1.
int QuadrantHolding(const RectD& node, const RectD& box, double cx, double cy) {
  // The left and lower halves exclude the dividing line, the right and upper ones include it. In a
  // node from 0 to 100 a box from 10 to 50 fits neither column, while one from 50 to 70 is in the
  // right one. Comparisons with a NaN are false, so such a box gives -1.
  int column;
  if (box.left >= node.left && box.right < cx) {
    column = 0;
  } else if (box.left >= cx && box.right <= node.right) {
    column = 1;
  } else {
    return -1;
  }
  if (box.top >= node.top && box.bottom < cy) return column;
  if (box.top >= cy && box.bottom <= node.bottom) return column + 2;
  return -1;
}

// The quadrant of the box's centre; a centre on a dividing line counts as
// right or upper.
int QuadrantOfCentre(const RectD& box, double cx, double cy) {
  // Unlike QuadrantHolding this always finds a quadrant, even when the box sticks out of it. With
  // the node's centre at (50, 50), a box centred at (60, 40) gives 1 + 0 = 1, lower right.
  const PointD c = box.Center();
  return (c.x < cx ? 0 : 1) + (c.y < cy ? 0 : 2);
}

// Node edges that touch the query's still meet it.
bool Meets(const RectD& node, const RectD& q) {
  return node.left <= q.right && q.left <= node.right && node.top <= q.bottom && q.top <= node.bottom;
}

bool Overlaps(const RectD& cell, const RectD& q) {
  // Strict, unlike Meets: a cell that only shares an edge with the query is not taken. The
  // inclusive node test can only let through too much, never hide a cell that passes here.
  return cell.left < q.right && q.left < cell.right && cell.top < q.bottom && q.top < cell.bottom;
}

bool Contains(const RectD& outer, const RectD& inner) {
  // Shared edges count as inside, so two equal boxes contain each other.
  return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
         inner.bottom <= outer.bottom;
}

// A node still to be split and the cells to spread over it. The node is already fitted to those
// cells and owned by its parent (the root by the catalogue), so the pointer stays good while the
// work list grows.
struct SplitJob {
  CatalogNode* node;
  std::vector<const CellEntry*> cells;
  int depth;
};

// In a node still large against the root, a cell that fits wholly into a quadrant goes down at
// once. The others stay here up to 16, and any further ones go down by their centre. The list
// comes sorted by area, so the node keeps the largest of them. With 1000 equal boxes, depths 0 to
// 47 keep 16 each (768) and the node at depth 48 takes the remaining 232.
void Split(SplitJob& job, double minWidth, double minHeight, std::vector<SplitJob>& jobs) {
  CatalogNode& node = *job.node;
  const PointD centre = node.boxM.Center();
  const bool deepest = job.depth >= kMaxTreeDepth;
  // One side above its limit is enough, so a long narrow node is still split by quadrants.
  const bool larger = !deepest && (Width(node.boxM) > minWidth || Height(node.boxM) > minHeight);
  std::vector<const CellEntry*> quadrants[4];
  for (const CellEntry* cell : job.cells) {
    const int inside = larger ? QuadrantHolding(node.boxM, cell->boxM, centre.x, centre.y) : -1;
    if (inside >= 0) {
      quadrants[inside].push_back(cell);
    } else if (node.cells.size() < kMaxNodeCells || deepest) {
      node.cells.push_back(cell);
    } else {
      quadrants[QuadrantOfCentre(cell->boxM, centre.x, centre.y)].push_back(cell);
    }
  }
  for (int q = 0; q < 4; ++q) {
    if (quadrants[q].empty()) continue;
    node.children[q] = std::make_unique<CatalogNode>();
    // The child is fitted before its list is moved into the job. Its box is the union of its
    // cells, not the geometric quadrant, so it may reach past the dividing lines and overlap its
    // siblings.
    node.children[q]->FitCells(quadrants[q]);
    jobs.push_back(SplitJob{node.children[q].get(), std::move(quadrants[q]), job.depth + 1});
  }
}

}  // namespace

// CellEntry ------------------------------------------------------------------

std::string CellEntry::FileName() const {
  if (dataKind == 0) return name + ".vec";
  if (dataKind == 1) return name + ".vde";
  return {};
}

bool CellEntry::CoverageToRead() const {
  return dataKind == 0 && (coverage == nullptr || (coverage->polygons.empty() && coverage->noCoverage.empty()));
}

bool CellEntryBefore(const CellEntry* a, const CellEntry* b) {
  // Two negative draw orders count as equal even when they differ, so -1 and -5 go on to the
  // scales, while -1 against 3 puts the -1 first. Names are unique in the catalogue, so the last
  // test leaves no ties and the order is the same for each selection.
  if ((a->drawOrder >= 0 || b->drawOrder >= 0) && a->drawOrder != b->drawOrder) return a->drawOrder < b->drawOrder;
  if (a->compilationScale != b->compilationScale) return a->compilationScale > b->compilationScale;
  if (a->usageBand != b->usageBand) return a->usageBand < b->usageBand;
  if (a->dataKind != b->dataKind) return a->dataKind < b->dataKind;
  return a->name < b->name;
}

bool CellAreaGreater(const CellEntry* a, const CellEntry* b) {
  return Height(a->boxM) * Width(a->boxM) > Height(b->boxM) * Width(b->boxM);
}

// CatalogNode ----------------------------------------------------------------

void CatalogNode::Reset() {
  for (auto& child : children) child.reset();
  cells.clear();
  boxM = RectD();
}

void CatalogNode::FitCells(const std::vector<const CellEntry*>& list) {
  // An empty list leaves the box as it was.
  if (list.empty()) return;
  // The union starts from a real box; starting from zeros would pull the origin into it.
  boxM = list.front()->boxM;
  for (const CellEntry* cell : list) {
    boxM.left = std::min(boxM.left, cell->boxM.left);
    boxM.top = std::min(boxM.top, cell->boxM.top);
    boxM.right = std::max(boxM.right, cell->boxM.right);
    boxM.bottom = std::max(boxM.bottom, cell->boxM.bottom);
  }
}

void CatalogNode::Build(std::vector<const CellEntry*> list) {
  // Stable, so cells of equal area keep the order they were given in and the same list gives the
  // same tree.
  std::stable_sort(list.begin(), list.end(), CellAreaGreater);
  FitCells(list);
  // The limits come from the root box and hold for the whole tree: under a root 1000 km wide,
  // nodes up to 200 km wide no longer count as large by their width.
  const double minWidth = Width(boxM) / 5;
  const double minHeight = Height(boxM) / 5;
  // Split node by node from a work list, so a deep tree costs no stack.
  std::vector<SplitJob> jobs;
  jobs.push_back(SplitJob{this, std::move(list), 0});
  while (!jobs.empty()) {
    // The job is moved out before Split runs. Split appends to the list, which may reallocate it,
    // and a reference to the last element would then dangle.
    SplitJob job = std::move(jobs.back());
    jobs.pop_back();
    Split(job, minWidth, minHeight, jobs);
  }
}

// CellScaleFilter ------------------------------------------------------------

double CellScaleFilter::WorldMetresOfMm(double mm) const { return mm / pixelSizeMm / view.scalePxPerM; }

double CellScaleFilter::ScaleAtCell(const CellEntry& cell, double* k) const {
  const PointD c = cell.boxM.Center();
  return view.ScaleDenominatorAt(c.x, c.y, pixelSizeMm, catalog.mercator(), k);
}

bool CellScaleFilter::IsOutOfScale(const CellEntry& cell) const {
  const double w = Width(cell.boxM);
  const double h = Height(cell.boxM);
  // With 0.25 mm pixels and 0.01 pixels per metre, 30 mm are 120 pixels or 12000 m. A cell of 8 by
  // 10 km is below that; one of 8 by 15 km is not, as both sides must be shorter.
  auto bothBelow = [&](double mm) {
    const double m = WorldMetresOfMm(mm);
    return w < m && h < m;
  };
  // The true scale costs an inverse projection: taken only when a rule needs it.
  double k = 1;
  // The scale is computed at most once per call and shared by both limits. k holds the cell's
  // factor only after scale() has run, which is why each limit is worked out after that call.
  double f = 0;
  bool scaled = false;
  auto scale = [&] {
    if (!scaled) f = ScaleAtCell(cell, &k);
    scaled = true;
    return f;
  };
  if (cell.smallestDisplayScale > 0) {
    scale();
    const double limit = cell.smallestDisplayScale * k;
    // Differences of up to 1 are let through, so rounding does not make a cell flicker at its
    // limit. With a limit of 100000 a view at 100001 still shows the cell and one at 100002 does
    // not.
    if (f > limit && std::fabs(f - limit) > 1) return true;
  } else if (w > kWorldSpanningM || h > kWorldSpanningM) {
    // A world-spanning cell without its own limit is judged by size alone and disappears only when
    // both sides are under 10 mm.
    if (bothBelow(10)) return true;
  } else if (bothBelow(30) || (bothBelow(100) && scale() > 4.0 * cell.compilationScale)) {
    // The size tests stand first to save the projection. A cell compiled at 10000 and shorter than
    // 100 mm both ways is left out once the scale passes 40000; under 30 mm it is left out at any
    // scale.
    return true;
  }
  // Checked whichever branch ran above: this limit drops a cell when the view is too close, the
  // others when it is too far away.
  if (cell.largestDisplayScale > 0) {
    scale();
    const double limit = cell.largestDisplayScale * k;
    if (f < limit && std::fabs(f - limit) > 1) return true;
  }
  return false;
}

// Free functions -------------------------------------------------------------

int ChartFileKind(std::string_view fileName, std::string& cellName) {
  cellName.clear();
  if (fileName == "cells.cat") return 1;
  if (fileName == "global.smc") return 3;
  if (fileName == "global.ftb") return 5;
  std::string_view last = fileName;
  // Without this, "C:.vec" would seem to have a stem and be taken for a cell.
  if (last.size() >= 2 && last[1] == ':' &&
      ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z'))) {
    last.remove_prefix(2);
  }
  const size_t slash = last.find_last_of("/\\");
  // The folders go before the dot is looked for, so "a.vec/readme" has no extension and gives 0.
  // The extension test minds case: "a.VEC" gives 0 too.
  if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  const std::string_view extension = last.substr(dot + 1);
  int kind = 0;
  if (extension == "vec") kind = 2;
  if (extension == "vde") kind = 4;
  if (kind != 0) cellName = FileStem(fileName);
  return kind;
}

bool IsCellHidden(const CellEntry* cell) {
  if (cell == nullptr) return false;
  if (cell->hidden != 0) return true;
  return GlobalDisplaySettings().hiddenCells.count(cell->name) != 0;
}

// ChartCatalog ---------------------------------------------------------------

ChartCatalog::ChartCatalog() { SetProjection(false); }

// Defined here, where the store classes are complete: the header only declares them, and the
// unique_ptr members need the full types to delete them.
ChartCatalog::~ChartCatalog() = default;

ChartCatalog& ChartCatalog::Instance() {
  static ChartCatalog catalog;
  return catalog;
}

void ChartCatalog::SetDataFolder(std::string_view path) {
  if (!cells_.empty()) return;
  dataFolder_ = WithTrailingBackslash(path);
}

std::string ChartCatalog::DataFolder() const {
  if (!dataFolder_.empty()) return dataFolder_;
  // Without the engine's folder there is none: never "data/" of the current folder.
  const std::string& base = EngineBaseFolder();
  return base.empty() ? std::string() : WithTrailingBackslash(base + "data");
}

void ChartCatalog::SetProjection(bool sphere) {
  // The whole record is replaced below, so the true-scale latitude is saved and set again.
  const double trueScaleLat = mercator_.trueScaleLat;
  mercator_ = sphere ? Mercator::Spherical() : Mercator::Wgs84();
  mercator_.SetTrueScaleLat(trueScaleLat);
  ellipsoid_ = Ellipsoid::Wgs84();
  // The ellipsoid starts from WGS-84 on each call, so switching back from the sphere needs nothing
  // more. For the sphere the series must be computed anew as well, as they would otherwise still
  // belong to the flattened shape.
  if (sphere) {
    ellipsoid_.f = 0;
    ellipsoid_.e = 0;
    ellipsoid_.e2 = 0;
    ellipsoid_.InitArcSeries(0);
    ellipsoid_.InitInverseSeries(0);
  }
}

bool ChartCatalog::LoadCatalog(std::string* why) {
  // Cleared before the file is opened, so a missing file also leaves the catalogue empty.
  Clear();
  FileReader file;
  std::string reason;
  if (!file.Open(DataFolder() + "cells.cat", kMaxCatalogBytes, reason)) {
    if (why != nullptr) *why = "cells.cat cannot be read: " + reason;
    return false;
  }
  if (!LoadCatalogFrom(file, why)) return false;
  TakeCoverageSources();
  return true;
}

void ChartCatalog::TakeCoverageSources() {
  std::string why;
  const CoverageSources sources = ReadCoverageSources(DataFolder(), &why);
  // Nothing is lost with it: the fill reads every coverage once more.
  if (!why.empty()) LogLine(why + ": the cells' coverage is read again from the cells");
  for (auto& [name, cell] : cells_) {
    const auto source = sources.find(name);
    if (cell->coverage == nullptr || source == sources.end()) continue;
    // The hash ties the source record to this name, box and coverage. When it differs, as after a
    // catalogue rewritten without its "cells.src", the cell keeps an unset coverageFile.
    if (source->second.recordHash == CellRecordHash(name, cell->boxM, *cell->coverage))
      cell->coverageFile = source->second.file;
  }
}

bool ChartCatalog::LoadCatalogFrom(IReader& in, std::string* why) {
  Clear();
  uint8_t head[kCatalogHeaderSize];
  if (!ReadExactly(in, head, sizeof head)) return Fail(why, "cells.cat is shorter than its header");
  if (std::memcmp(head, "CAT", 3) != 0) return Fail(why, "cells.cat does not start with CAT");
  ellipsoidKind_ = head[3];
  SetProjection(ellipsoidKind_ != 0);
  // From here on the projection and some cells may already be taken in, so a failure has to clear
  // them again.
  auto failLoad = [&](const char* reason) {
    Clear();
    return Fail(why, reason);
  };
  uint8_t word[4];
  if (!ReadExactly(in, word, sizeof word)) return failLoad("cells.cat ends before its record count");
  const uint32_t count = CellLayout::LoadU32(word);
  uint8_t record[kMaxRecordSize];
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadExactly(in, word, sizeof word)) return failLoad("cells.cat ends before a record size");
    const uint32_t size = CellLayout::LoadU32(word);
    // Keeps the read below within the fixed buffer.
    if (size == 0 || size > kMaxRecordSize) return failLoad("a cells.cat record size is not 1 to 256");
    if (!ReadExactly(in, record, size)) return failLoad("cells.cat ends inside a record");
    auto cell = std::make_unique<CellEntry>();
    if (!ParseRecord(record, size, *cell)) return failLoad("a cells.cat record is shorter than its fields");
    if (cells_.count(cell->name) != 0) return failLoad("cells.cat names a cell twice");
    std::string name = cell->name;
    cells_.emplace(std::move(name), std::move(cell));
  }
  std::string coverageWhy;
  // Comes after all cell records, because coverage is attached by looking up the cell's name.
  if (!ReadCoverageSection(in, coverageWhy)) {
    Clear();
    if (why != nullptr) *why = "the coverage section of cells.cat is damaged: " + coverageWhy;
    return false;
  }
  RebuildIndex();
  // Counted only once everything has succeeded; a failed load leaves the number as it was.
  ++loadSerial_;
  return true;
}

bool ChartCatalog::ReadCoverageSection(IReader& in, std::string& why) {
  uint8_t head[8];
  const int32_t got = in.Read(head, sizeof head);
  // Provisional: any byte at all counts as unread until the section has been read to its end.
  tail_ = got > 0 ? Tail::kUnread : Tail::kNone;
  // Bytes after the records that are no coverage section were never read:
  // they are left as they are.
  if (got < 3 || std::memcmp(head, kCoverageSectionMagic, 3) != 0) return true;
  if (got != int32_t{sizeof head}) return Fail(&why, "it ends inside its header");
  // The fourth magic byte is the version. Returning here leaves tail_ at kUnread, so a writer can
  // tell that rewriting would lose the section.
  if (head[3] != kCoverageSectionMagic[3]) {
    // A later version: this reader leaves the coverage to the cells.
    LogLine("cells.cat: its coverage section is of version " + std::to_string(head[3]) +
            ", not read; the cells' coverage is read from the cells");
    return true;
  }
  const uint32_t count = CellLayout::LoadU32(head + 4);
  std::vector<uint8_t> record;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t word[4];
    if (!ReadExactly(in, word, sizeof word)) return Fail(&why, "it ends before a record size");
    const uint32_t size = CellLayout::LoadU32(word);
    // Checked before the resize, so a damaged size cannot ask for a huge buffer.
    if (size > kMaxCoverageRecordBytes) return Fail(&why, "a coverage record is larger than 4 MiB");
    record.resize(size);
    if (!ReadExactly(in, record.data(), size)) return Fail(&why, "it ends inside a record");
    std::string name;
    auto outline = std::make_shared<CellOutline>();
    if (!ParseCoverageRecord(record.data(), size, name, *outline, why)) return false;
    const auto it = cells_.find(name);
    if (it == cells_.end()) return Fail(&why, "a coverage record names a cell the catalogue does not list");
    if (it->second->coverage != nullptr) return Fail(&why, "two coverage records name one cell");
    it->second->coverage = std::move(outline);
  }
  // Tries for one more byte: if there is one, something follows the section and the tail counts as
  // unread although the coverage was taken.
  uint8_t more = 0;
  tail_ = in.Read(&more, 1) > 0 ? Tail::kUnread : Tail::kCoverage;
  return true;
}

std::vector<std::string> ChartCatalog::CellsWithCoverageToRead() const {
  std::vector<std::string> names;
  for (const auto& [name, cell] : cells_) {
    if (cell->dataKind != 0) continue;
    FileIdentity now;
    // A cell lacking coverage is listed without a look at its file, even if that file is missing.
    // One with coverage is listed only when its file is there and differs from the one vouched
    // for.
    if (cell->CoverageToRead() ||
        (FileIdentityOfPath(DataFolder() + cell->FileName(), now) && !SameCellFile(cell->coverageFile, now))) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::string> ChartCatalog::CellsWithoutCoverage() const {
  std::vector<std::string> names;
  for (const auto& [name, cell] : cells_) {
    if (cell->CoverageToRead()) names.push_back(name);
  }
  return names;
}

// The data folder, the key context, the load note and the load serial survive this.
void ChartCatalog::Clear() {
  ellipsoidKind_ = 0;
  tail_ = Tail::kNone;
  SetProjection(false);
  ClearStores();
  // The tree goes before the cells its nodes point to.
  root_.reset();
  cells_.clear();
}

void ChartCatalog::ClearStores() {
  MutexLock lock(storeMutex_);
  vecStore_.reset();
  vdeStore_.reset();
  outlines_.Clear();
}

void ChartCatalog::RebuildIndex() {
  if (root_) {
    root_->Reset();
  } else {
    root_ = std::make_unique<CatalogNode>();
  }
  if (cells_.empty()) return;
  std::vector<const CellEntry*> list;
  list.reserve(cells_.size());
  for (const auto& [name, cell] : cells_) list.push_back(cell.get());
  root_->Build(std::move(list));
}

const CellEntry* ChartCatalog::Find(const std::string& name) const {
  const auto it = cells_.find(name);
  return it == cells_.end() ? nullptr : it->second.get();
}

RectD ChartCatalog::ViewBox(const ChartViewParams& view) const {
  if (!root_) return RectD();
  const RectD screen(view.viewportX, view.viewportY, double(view.viewportX) + view.viewportWidth,
                     double(view.viewportY) + view.viewportHeight);
  RectD box = view.ScreenRectToWorld(screen, false);
  const RectD& limit = root_->boxM;
  // A view beside the root box gives an inverted box: 200 to 300 against a root of 0 to 100
  // becomes left 200, right 100. Meets then fails at the root and nothing is selected.
  box.left = std::max(box.left, limit.left);
  box.top = std::max(box.top, limit.top);
  box.right = std::min(box.right, limit.right);
  box.bottom = std::min(box.bottom, limit.bottom);
  return box;
}

void ChartCatalog::SelectCellsForView(float pixelSizeMm, const ChartViewParams& view,
                                      std::vector<const CellEntry*>& out) const {
  SelectCells(pixelSizeMm, view, ViewBox(view), out);
}

void ChartCatalog::SelectCells(float pixelSizeMm, const ChartViewParams& view, const RectD& boxM,
                               std::vector<const CellEntry*>& out) const {
  out.clear();
  if (!root_) return;
  const CellScaleFilter filter{*this, view, pixelSizeMm};
  CollectCellsInScale(root_.get(), boxM, &filter, out);
  if (out.empty()) return;
  // DropRedundantCells needs this order, with the most detailed cells last.
  std::sort(out.begin(), out.end(), CellEntryBefore);
  DropRedundantCells(filter, out);
}

void ChartCatalog::CollectCells(const CatalogNode* node, const RectD& boxM, std::vector<const CellEntry*>& out) const {
  // No filter means no scale test. The cells are appended to out, which is not emptied first as
  // SelectCells does.
  CollectCellsInScale(node ? node : root_.get(), boxM, nullptr, out);
}

void ChartCatalog::CollectCellsInScale(const CatalogNode* node, const RectD& boxM, const CellScaleFilter* filter,
                                       std::vector<const CellEntry*>& out) const {
  // Skips the whole subtree when its union box is away from the query. The recursion is bounded by
  // the tree's depth limit.
  if (node == nullptr || !Meets(node->boxM, boxM)) return;
  for (const CellEntry* cell : node->cells) {
    if (!Overlaps(cell->boxM, boxM)) continue;
    // Tested after the box, since it may cost an inverse projection.
    if (filter && filter->IsOutOfScale(*cell)) continue;
    out.push_back(cell);
  }
  for (const auto& child : node->children) CollectCellsInScale(child.get(), boxM, filter, out);
}

void ChartCatalog::DropRedundantCells(const CellScaleFilter& filter, std::vector<const CellEntry*>& out) const {
  // From the most detailed end: a detailed cell that a coarser, opaque cell
  // of a lower band already covers at a similar scale adds nothing while it
  // is small on screen.
  const double smallM = filter.WorldMetresOfMm(600);
  // Going down from the end, an erase moves only entries already dealt with. The first cell is not
  // examined, as nothing lies below it.
  for (size_t n = out.size(); n >= 2; --n) {
    const CellEntry& c = *out[n - 1];
    // A cell with its own display limit is kept and the search goes on, whereas the two tests
    // below end it for all cells further down.
    if (c.smallestDisplayScale > 0) continue;
    if (c.usageBand <= 1) break;
    // For a cell compiled at 10000 the search ends at a view scale of 20000 or less, where the
    // detail is still of use.
    if (filter.ScaleAtCell(c, nullptr) <= 2.0 * c.compilationScale) break;
    bool covered = false;
    // Looks from the next coarser cell down to the first. For a cell compiled at 10000, one at
    // 50000 can cover it and one at 80000 cannot. Whether the covering cell opens is asked last,
    // as that takes the store lock.
    for (size_t i = n - 1; i-- > 0;) {
      const CellEntry& d = *out[i];
      // A cell that does not open covers nothing.
      if (d.transparent == 0 && d.usageBand < c.usageBand && Contains(d.boxM, c.boxM) &&
          double(d.compilationScale) < 8.0 * c.compilationScale && !CellDoesNotOpen(d)) {
        covered = true;
        break;
      }
    }
    if (covered && Width(c.boxM) < smallM && Height(c.boxM) < smallM) out.erase(out.begin() + std::ptrdiff_t(n - 1));
  }
}

std::shared_ptr<VECFile> ChartCatalog::OpenVecCell(const CellEntry& cell) {
  // Held while the cell is opened, so another thread that needs either store waits until the file
  // is done.
  MutexLock lock(storeMutex_);
  if (!vecStore_) {
    vecStore_ = std::make_unique<VecCellStore>();
    vecStore_->Init(DataFolder(), mercator_);
  }
  return vecStore_->Open(cell.name, keyContext_);
}

std::shared_ptr<const CellOutline> ChartCatalog::VecCellOutline(const CellEntry& cell,
                                                                const std::function<bool()>& cancelled) {
  const std::string file = cell.FileName();
  FileIdentity id;
  // Without a file in place the catalogue's coverage is all there is, and it may be null.
  if (!ChartFiles().IsFileAvailable(file) || !FileIdentityOfPath(DataFolder() + file, id)) return cell.coverage;
  if (cell.coverage != nullptr && SameCellFile(cell.coverageFile, id)) return cell.coverage;
  if (std::shared_ptr<const CellOutline> kept = outlines_.Find(cell.name, id)) return kept;
  // Believed until the fill has read the file: a record that vouches for
  // another file (the cell replaced since) is not.
  if (cell.coverage != nullptr && cell.coverageFile.sizeBytes < 0) return cell.coverage;
  std::shared_ptr<VECFile> vec = OpenVecCell(cell);
  if (vec != nullptr && !(vec->fileIdentity() == id)) {
    // Opened from an older state of the file, before its change was signalled.
    {
      // The lock ends with this block because OpenVecCell takes the same mutex. Another thread may
      // have deleted the store in the meantime, hence the test.
      MutexLock lock(storeMutex_);
      if (vecStore_) vecStore_->Drop(cell.name);
    }
    vec = OpenVecCell(cell);
  }
  // A cell that did not open is kept with an empty outline under the identity found above, so
  // later frames do not try it again while its file stays the same.
  auto outline = std::make_shared<CellOutline>();
  if (vec != nullptr) {
    // Returns before Keep, so an outline read only in part is never cached.
    if (!ReadCellOutline(*vec, *outline, cancelled)) return nullptr;
    // The outline is kept under the file it was really read from, which may have been replaced
    // since the look at the top.
    id = vec->fileIdentity();
  }
  outlines_.Keep(cell.name, id, outline);
  return outline;
}

void ChartCatalog::KeepOutline(const std::string& name, const FileIdentity& id,
                               std::shared_ptr<const CellOutline> outline) {
  outlines_.Keep(name, id, std::move(outline));
}

uint64_t ChartCatalog::VecCellOpens() const {
  MutexLock lock(storeMutex_);
  return vecStore_ ? vecStore_->opens() : 0;
}

std::shared_ptr<DataSource> ChartCatalog::OpenVdeCell(const CellEntry& cell) {
  MutexLock lock(storeMutex_);
  if (!vdeStore_) {
    vdeStore_ = std::make_unique<VdeCellStore>();
    vdeStore_->Init(DataFolder());
  }
  return vdeStore_->Open(cell.name);
}

void ChartCatalog::SetKeyContext(const CellCipherKey* key) {
  MutexLock lock(storeMutex_);
  // Compared by address: setting the same key again leaves the open cells alone. The VDE store
  // takes no key and is left open below.
  if (key == keyContext_) return;
  keyContext_ = key;
  vecStore_.reset();
  // A cell refused under the old key may open now.
  outlines_.Clear();
}

const CellCipherKey* ChartCatalog::keyContext() const {
  MutexLock lock(storeMutex_);
  return keyContext_;
}

void ChartCatalog::CloseVecCells() {
  MutexLock lock(storeMutex_);
  vecStore_.reset();
  outlines_.Clear();
}

bool ChartCatalog::ReloadVecIndexes(bool scamin, bool mask) {
  MutexLock lock(storeMutex_);
  if (!vecStore_) return false;
  vecStore_->Reload(scamin, mask);
  return true;
}

bool ChartCatalog::StoresHoldCells() const {
  MutexLock lock(storeMutex_);
  return (vecStore_ && !vecStore_->empty()) || (vdeStore_ && !vdeStore_->empty());
}

bool ChartCatalog::CellDoesNotOpen(const CellEntry& cell) const {
  MutexLock lock(storeMutex_);
  if (cell.dataKind == 0) return vecStore_ && vecStore_->failures().Holds(cell.name);
  if (cell.dataKind == 1) return vdeStore_ && vdeStore_->failures().Holds(cell.name);
  return false;
}

// The limit applies to each of the three lists by itself, so a limit of 4 allows up to 12 looks.
// The events are only returned; HandleFileEvent takes the mutex itself and is called after this
// has let it go.
std::vector<std::pair<std::string, int>> ChartCatalog::FailedCellsChanged(size_t maxLooks) {
  std::vector<std::pair<std::string, int>> events;
  MutexLock lock(storeMutex_);
  if (vecStore_) {
    for (std::string& name : vecStore_->failures().ChangedFiles(maxLooks)) events.emplace_back(std::move(name), 2);
    for (std::string& name : vecStore_->ChangedOpenFiles(maxLooks)) events.emplace_back(std::move(name), 2);
  }
  if (vdeStore_) {
    for (std::string& name : vdeStore_->failures().ChangedFiles(maxLooks)) events.emplace_back(std::move(name), 4);
  }
  return events;
}

uint64_t ChartCatalog::CellRecoveries() const {
  MutexLock lock(storeMutex_);
  // A store's count goes with it, and Clear, CloseVecCells and SetKeyContext delete stores, so the
  // sum can also fall.
  return (vecStore_ ? vecStore_->recoveries() : 0) + (vdeStore_ ? vdeStore_->recoveries() : 0);
}

bool ChartCatalog::HandleFileEvent(int kind, const std::string& name) {
  switch (kind) {
    case 1: {
      // Asked before Clear, which deletes the stores. The catalogue is left empty here; loading it
      // again is up to the caller.
      const bool held = StoresHoldCells();
      Clear();
      return held;
    }
    case 2: {
      // Done whether or not the store knows the cell: an outline can outlast the cell's place in
      // the store, and dropping it counts as something done.
      const bool outlined = outlines_.Drop(name);
      MutexLock lock(storeMutex_);
      if (!vecStore_ || !vecStore_->Lists(name)) return outlined;
      vecStore_->Drop(name);
      return true;
    }
    case 3: return ReloadVecIndexes(true, false);
    case 4: {
      MutexLock lock(storeMutex_);
      if (!vdeStore_ || !vdeStore_->Lists(name)) return false;
      vdeStore_->Drop(name);
      return true;
    }
    case 5: return ReloadVecIndexes(false, true);
    default: return false;
  }
}

}  // namespace Velmar
