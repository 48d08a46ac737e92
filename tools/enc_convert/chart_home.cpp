#include "tools/enc_convert/chart_home.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cfloat>
#include <sstream>

#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"

namespace Velmar {
namespace {

// Calls fn(line number, words) for every line that holds more than a comment.
template <typename Fn>
bool ForEachLine(const std::string& text, std::string& why, Fn fn) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && !fn(w)) {
      why = "line " + std::to_string(number) + " is malformed: " + line;
      return false;
    }
  }
  return true;
}

bool ToInt(const std::string& s, int64_t& out) {
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return !s.empty() && end == s.c_str() + s.size();
}

}  // namespace

CellEntry ChartHome::EntryOf(const S57Cell& cell) {
  CellEntry entry;
  entry.dataKind = 0;
  entry.usageBand = static_cast<uint8_t>(cell.intendedUsage);
  entry.name = cell.name;
  entry.compilationScale = static_cast<uint32_t>(cell.compilationScale);
  RectD box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const S57Cell::Feature& f : cell.features) {
    if (f.objectClass != "M_COVR") continue;
    for (const S57Cell::SpatialRef& ref : f.refs) {
      const auto it = cell.edges.find(ref.rcid);
      if (it == cell.edges.end()) continue;
      for (const auto& [lon, lat] : it->second.pointsDeg) {
        const IntPoint p = EncConverter::ToWorld(lon, lat);
        box.left = std::min(box.left, p.x / 100.0);
        box.top = std::min(box.top, p.y / 100.0);
        box.right = std::max(box.right, p.x / 100.0);
        box.bottom = std::max(box.bottom, p.y / 100.0);
      }
    }
  }
  if (box.left <= box.right) entry.boxM = box;
  return entry;
}

bool ChartHome::ReadScaminList(const std::string& text, const S57Dictionary& dictionary,
                               std::vector<ChartIndexWriter::ScaminEntry>& out, std::string& why) {
  out.clear();
  return ForEachLine(text, why, [&](const std::vector<std::string>& w) {
    int64_t primitive = 0, scamin = 0;
    const int32_t code = w.size() == 3 ? dictionary.FindObjectClass(w[0]) : 0;
    if (code == 0 || !ToInt(w[1], primitive) || primitive < 1 || primitive > 3 || !ToInt(w[2], scamin) ||
        scamin < INT32_MIN || scamin > INT32_MAX) {
      return false;
    }
    out.push_back({code, static_cast<int32_t>(scamin), static_cast<uint8_t>(primitive)});
    return true;
  });
}

bool ChartHome::ReadMaskList(const std::string& text, FeatureMask& out, std::string& why) {
  out.Clear();
  return ForEachLine(text, why, [&](const std::vector<std::string>& w) {
    int64_t v[3];
    if (w.size() < 4 || !ToInt(w[1], v[0]) || !ToInt(w[2], v[1]) || !ToInt(w[3], v[2])) return false;
    const FeatureKey key{static_cast<uint32_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])};
    const bool sounding = w[0] == "sounding";
    if (!sounding && w.size() != 4) return false;
    if (w[0] == "point")
      out.points.insert(key);
    else if (w[0] == "line")
      out.lines.insert(key);
    else if (w[0] == "area")
      out.areas.insert(key);
    else if (!sounding)
      return false;
    if (!sounding) return true;
    if (w.size() % 2 != 0) return false;
    std::vector<IntPoint>& positions = out.soundings[key];
    positions.clear();
    for (size_t i = 4; i + 1 < w.size(); i += 2) {
      int64_t x = 0, y = 0;
      if (!ToInt(w[i], x) || !ToInt(w[i + 1], y)) return false;
      positions.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
    return true;
  });
}

bool ChartHome::WriteDataFolder(const std::string& folder, const CellEntry& entry, const std::vector<uint8_t>& cell,
                                const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                                std::vector<std::string>& written, std::string& why) {
  ::mkdir(folder.c_str(), 0755);
  std::vector<uint8_t> catalog, smc, ftb;
  if (!ChartIndexWriter::BuildCatalog(0, {entry}, catalog, why)) return false;
  ChartIndexWriter::BuildScaminTable(scamins, smc);
  ChartIndexWriter::BuildFeatureMask(kGlobalVersion, mask, ftb);
  const std::pair<std::string, const std::vector<uint8_t>*> files[] = {
      {entry.FileName(), &cell}, {"cells.cat", &catalog}, {"global.smc", &smc}, {"global.ftb", &ftb}};
  written.clear();
  for (const auto& [name, bytes] : files) {
    if (!ChartIndexWriter::WriteFile(WithTrailingBackslash(folder) + name, *bytes, why)) return false;
    written.push_back(name);
  }
  return true;
}

bool ChartHome::ListAsPresent(const std::string& home, const std::vector<std::string>& names, std::string& why) {
  const std::string folder = WithTrailingBackslash(home);
  const SettingsOpenResult opened = OpenSettingsStoreAt(folder + ".velmar.cfg");
  if (!opened.opened) {
    why = "cannot open the settings store in " + home + (opened.note.empty() ? "" : ": " + opened.note);
    return false;
  }
  KvTable& store = SettingsStore();
  std::vector<StorageFile> files;
  StorageListTrailer trailer;
  std::vector<uint8_t> stored;
  if (store.GetBinary(kWorkspaceFileListKey, stored) > 0) ParseFileList(stored.data(), stored.size(), files, trailer);
  bool ok = true;
  for (const std::string& name : names) {
    std::vector<uint8_t> content;
    std::string reason;
    // The chart files this tool writes; a cell is the largest of them.
    if (ReadFileBytes(folder + "data/" + name, kMaxCellBytes, content, reason) != FileReadResult::kRead) {
      why = "cannot read " + folder + "data/" + name + ": " + reason;
      ok = false;
      break;
    }
    StorageFile file;
    file.name = name;
    file.fileHash = XXH64(content.data(), content.size(), 0);
    // The user's conversion, not a copy of the space's file.
    file.state = StorageFile::kKeptChanged;
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const StorageFile& f) { return StorageNameKey(f.name) == StorageNameKey(name); });
    if (it == files.end())
      files.push_back(file);
    else
      *it = file;
  }
  if (ok) {
    std::vector<uint8_t> bytes;
    SerializeFileList(files, trailer, bytes);
    if (store.Get(kWorkspaceNameKey).empty()) ok = store.Set(kWorkspaceNameKey, kLocalSpace);
    ok = ok && store.SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size());
    if (!ok) why = "cannot store the file list in " + folder + ".velmar.cfg";
  }
  CloseSettingsStore();
  return ok;
}

}  // namespace Velmar
