#include "nav/history_files.h"

#include <vector>

#include "core/file_util.h"
#include "core/home.h"
#include "core/home_guard.h"
#include "core/text_util.h"
#include "core/time_util.h"

namespace Velmar::History {

namespace {

constexpr uint32_t kMaxListed = 10000;
constexpr size_t kMaxKept = 1024;

int DecimalOf(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::string HistoryFolder() {
  // A home moved or deleted while the program runs has no history folder at
  // its old place: a day file made there would hold half a day, and a later
  // start there would write it again.
  if (!HeldAppFolderGone().empty()) return std::string();
  std::string folder = InAppFolder("hisdb/");
  if (folder.empty()) return std::string();
  EnsureDirectory(folder, true);
  // One an earlier version left open to every user is made private.
  MakePrivate(folder);
  return folder;
}

std::string DayFilePath(std::string_view stem) {
  const std::string folder = HistoryFolder();
  return folder.empty() ? std::string() : folder + std::string(stem) + ".hdb";
}

void ListFiles(std::set<std::string>& names) {
  const std::string folder = HistoryFolder();
  if (folder.empty()) return;
  std::vector<std::u16string> paths;
  Velmar::ListFiles(ToWide(folder), u"*.hdb", paths, kListFiles, false, kMaxListed);
  for (const std::u16string& path : paths) names.insert(FileStem(ToNarrow(path)));
  while (names.size() > kMaxKept) names.erase(names.begin());
}

int64_t DayStartOfStem(std::string_view stem) {
  if (stem.size() < 8) return -1;
  for (size_t i = 0; i < 8; ++i) {
    if (stem[i] < '0' || stem[i] > '9') return -1;
  }
  const int64_t midnight =
      LocalMidnightOfDate(DecimalOf(stem.substr(0, 4)), DecimalOf(stem.substr(4, 2)), DecimalOf(stem.substr(6, 2)));
  return midnight < 0 ? -1 : midnight;
}

std::string DayStem(int64_t timeS) { return FormatTime(timeS, "%Y%m%d", true); }

}  // namespace Velmar::History
