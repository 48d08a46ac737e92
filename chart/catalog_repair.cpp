#include "chart/catalog_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/data_source.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/reader.h"
#include "core/store_health.h"
#include "core/text_util.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

constexpr const char* kCatalogName = "cells.cat";
constexpr int32_t kCoverageClass = 302;  // M_COVR
constexpr uint8_t kVecKind = 0;
constexpr uint8_t kVdeKind = 1;
// A catalogue record holds 54 bytes besides the name and at most 256.
constexpr size_t kMaxNameBytes = 256 - 54;

void Grow(RectD& box, const RectD& more) {
  box.left = std::min(box.left, more.left);
  box.top = std::min(box.top, more.top);
  box.right = std::max(box.right, more.right);
  box.bottom = std::max(box.bottom, more.bottom);
}

RectD MetresOf(const RectI& world) {
  return RectD(world.left / 100.0, world.top / 100.0, world.right / 100.0, world.bottom / 100.0);
}

CellEntry NamedEntry(const std::string& path, uint8_t dataKind) {
  CellEntry entry;
  entry.dataKind = dataKind;
  entry.name = FileStem(path);
  entry.usageBand = CatalogRepair::UsageBandOfName(entry.name);
  entry.compilationScale = CatalogRepair::AssumedCompilationScale(entry.usageBand);
  return entry;
}

std::string CellCount(size_t n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); }

// What a catalogue rebuilt from the cells of the folder holds.
struct Rebuilt {
  std::vector<CellEntry> entries;
  std::vector<std::string> skipped;  // path and reason of each file left out
  std::vector<uint8_t> bytes;        // the catalogue file
};

// Builds the catalogue of the cells of the catalogue's folder and loads it.
Rebuilt LoadFromCells(ChartCatalog& catalog) {
  Rebuilt r;
  r.entries = CatalogRepair::EntriesOfFolder(catalog.DataFolder(), catalog.keyContext(), r.skipped);
  std::string why;
  // Entries hold only names a record can carry.
  ChartIndexWriter::BuildCatalog(0, r.entries, r.bytes, why);
  MemReader reader(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
  catalog.LoadCatalogFrom(reader);
  return r;
}

// The note's end: what a rebuilt catalogue assumed and left out.
std::string RebuiltRemarks(const Rebuilt& r) {
  std::string remarks;
  if (!r.entries.empty()) remarks += ", compilation scales assumed from the usage bands";
  for (const std::string& s : r.skipped) remarks += "; left out " + s;
  return remarks;
}

// Draws the cells of the folder without a catalogue that cannot be read:
// built in memory, the file left as it is; returns the note.
std::string DrawWithoutCatalogue(ChartCatalog& catalog, const std::string& path, const std::string& why) {
  const Rebuilt r = LoadFromCells(catalog);
  std::string note = "the catalogue " + path + " cannot be read (" + why + "); it is left as it is, and ";
  if (r.entries.empty()) {
    note += catalog.DataFolder() + " holds no cell to draw without it";
  } else {
    note += "the chart is drawn from a catalogue built with " + CellCount(r.entries.size()) + " from " +
            catalog.DataFolder() + " for this run only";
  }
  return note + RebuiltRemarks(r);
}

// Rebuilds the catalogue of a damaged file from the cells and loads it, moves
// the file aside and writes the rebuilt one in its place; returns the note.
std::string Rebuild(ChartCatalog& catalog, const std::string& path, const std::string& damage) {
  const Rebuilt r = LoadFromCells(catalog);
  const std::vector<CellEntry>& entries = r.entries;
  const std::vector<uint8_t>& rebuilt = r.bytes;
  std::string why;

  // The rebuilt catalogue is written beside the damaged one first, so that
  // the damaged one leaves its place only for a whole replacement.
  const std::string rebuiltWith = " rebuilt with " + CellCount(entries.size()) + " from " + catalog.DataFolder();
  const std::string temp = path + ".new";
  std::string note = "the catalogue " + path + " was damaged (" + damage + ")";
  std::string kept;
  std::error_code ec;
  if (!ChartIndexWriter::WriteFile(temp, rebuilt, why)) {
    note += "; it stays where it is and was" + rebuiltWith + " for this run only (" + why + ")";
  } else if ((kept = SetStoreAside(path, why)).empty()) {
    note += " and could not be moved aside (" + why + "); it was" + rebuiltWith + " for this run only";
  } else if (std::string moveWhy; !PutInPlace(temp, path, moveWhy)) {
    note += "; it was moved aside to " + kept + " and" + rebuiltWith +
            " for this run only (cannot replace it: " + moveWhy + ")";
  } else {
    note += "; it was moved aside to " + kept + " and" + rebuiltWith;
  }
  // What a failed write left; nothing of another kind in the way.
  if (std::filesystem::is_regular_file(temp, ec)) std::filesystem::remove(temp, ec);
  return note + RebuiltRemarks(r);
}

}  // namespace

bool CatalogRepair::Load(ChartCatalog& catalog) {
  // No folder (no engine, a refused home): nothing is read or written.
  if (catalog.DataFolder().empty()) return false;
  const std::string path = catalog.DataFolder() + kCatalogName;
  std::vector<uint8_t> bytes;
  std::string why;
  std::string note;
  bool loaded = false;
  const FileReadResult read = ReadFileBytes(path, kMaxCatalogBytes, bytes, why);
  if (read == FileReadResult::kUnreadable) {
    note = DrawWithoutCatalogue(catalog, path, why);
  } else if (read == FileReadResult::kTooLarge) {
    // No catalogue is that large: it is damaged, and set aside unread.
    note = Rebuild(catalog, path, why);
    loaded = true;
  } else {
    MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    loaded = true;
    if (catalog.LoadCatalogFrom(reader, &why)) {
      // What cells.src vouches for is believed, so that a start opens no
      // cell to find what it covers.
      catalog.TakeCoverageSources();
    } else {
      note = Rebuild(catalog, path, why);
    }
  }
  if (!note.empty()) LogLine(note);
  catalog.SetLoadNote(std::move(note));
  return loaded;
}

std::vector<CellEntry> CatalogRepair::EntriesOfFolder(const std::string& folder, const CellCipherKey* key,
                                                      std::vector<std::string>& skipped) {
  std::vector<std::u16string> files;
  ListFiles(ToWide(folder), u"*.vec", files, kListFiles, false, 0);
  ListFiles(ToWide(folder), u"*.vde", files, kListFiles, false, 0);
  std::vector<CellEntry> entries;
  for (const std::u16string& file : files) {
    const std::string path = ToNarrow(file);
    CellEntry entry;
    std::string why;
    std::string name;
    const int kind = ChartFileKind(path, name);
    if (kind != 2 && kind != 4) {
      // Listed without regard to case; the stores open the lower-case names.
      skipped.push_back(path + ": only names ending in \".vec\" or \".vde\" are opened");
    } else if (!(kind == 2 ? EntryOfVecCell(path, key, entry, why) : EntryOfVdeCell(path, entry, why))) {
      skipped.push_back(why);
    } else if (entry.name.size() > kMaxNameBytes) {
      skipped.push_back(path + ": its name is too long for the catalogue");
    } else {
      entries.push_back(std::move(entry));
    }
  }
  std::sort(entries.begin(), entries.end(), [](const CellEntry& a, const CellEntry& b) {
    return a.name != b.name ? a.name < b.name : a.dataKind < b.dataKind;
  });
  // The catalogue knows a cell by its name: of a .vec and a .vde of one name
  // the .vec is kept.
  for (size_t i = 1; i < entries.size();) {
    if (entries[i].name == entries[i - 1].name) {
      skipped.push_back(folder + entries[i].FileName() + ": a cell of that name is listed already");
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return entries;
}

bool CatalogRepair::EntryOfVecCell(const std::string& path, const CellCipherKey* key, CellEntry& out,
                                   std::string& why) {
  VECFile cell;
  if (!cell.Open(path, key, &why)) return false;
  out = NamedEntry(path, kVecKind);
  bool covered = false;
  for (const ObjectGroup& group : cell.groups()) {
    if (group.objectClass != kCoverageClass) continue;
    const RectD box = MetresOf(group.box);
    if (covered) {
      Grow(out.boxM, box);
    } else {
      out.boxM = box;
      covered = true;
    }
  }
  if (!covered) out.boxM = cell.cellBoxM();
  return true;
}

bool CatalogRepair::EntryOfVdeCell(const std::string& path, CellEntry& out, std::string& why) {
  // Checked first: the database would wait for ever on a pipe in its place.
  if (const std::string unreadable = WhyUnreadable(path); !unreadable.empty()) {
    why = path + ": " + unreadable;
    return false;
  }
  DataSource store;
  if (!store.Open(path)) {
    why = path + ": no feature store, or it cannot be read";
    return false;
  }
  out = NamedEntry(path, kVdeKind);
  bool placed = false;
  for (const auto& table : store.tables()) {
    if (!IsGeometryTableType(table->type) || table->count <= 0) continue;
    const RectD box = MetresOf(table->box);
    if (placed) {
      Grow(out.boxM, box);
    } else {
      out.boxM = box;
      placed = true;
    }
  }
  if (!placed) why = path + ": it holds no placed feature";
  return placed;
}

uint8_t CatalogRepair::UsageBandOfName(std::string_view name) {
  // Producer code, navigational purpose 1 to 6, then five characters.
  if (name.size() != 8 || name[2] < '1' || name[2] > '6') return 0;
  return static_cast<uint8_t>(name[2] - '0');
}

uint32_t CatalogRepair::AssumedCompilationScale(uint8_t usageBand) {
  // The least detailed end of each navigational purpose's scale range:
  // overview (open-ended; 1:3 000 000), general, coastal, approach, harbour,
  // berthing.
  constexpr uint32_t kScales[] = {0, 3000000, 1500000, 350000, 90000, 22000, 4000};
  return usageBand < std::size(kScales) ? kScales[usageBand] : 0;
}

}  // namespace Velmar
