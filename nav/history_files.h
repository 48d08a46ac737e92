#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace Velmar::History {

// Where the history day files live and how they are named: one SQLite file
// per local calendar day, "<YYYYMMDD>.hdb", in the data folder's "hisdb/".

// Returns the history folder, ending in '/', created when missing (a file in
// its place is set aside, EnsureDirectory). Empty when the application
// folder cannot be made, or the folder the engine holds was moved or deleted
// (HeldAppFolderGone): nothing is made at its old place then.
std::string HistoryFolder();

// Returns the day-file path of a stem (history folder + stem + ".hdb");
// empty when HistoryFolder is.
std::string DayFilePath(std::string_view stem);

// Fills names with the stems of the day files (at most 10000 listed, files
// only), keeping the 1024 largest; none while HistoryFolder is empty.
void ListFiles(std::set<std::string>& names);

// Returns the local midnight of the date a stem names: its first eight
// characters are the digits of year, month and day. -1 when the stem is
// shorter or they are not all digits, or the date does not convert.
int64_t DayStartOfStem(std::string_view stem);

// Returns the stem of the local day holding t ("%Y%m%d"); empty when the time
// does not convert.
std::string DayStem(int64_t timeS);

}  // namespace Velmar::History
