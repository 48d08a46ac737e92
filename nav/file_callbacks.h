#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Velmar {

struct CellEntry;
class Workspace;

// The process-wide registry through which the stores of the cloud's list
// files ("route.lst", "announce.lst", "correct.lst") learn that their file is
// about to go or has arrived anew, plus the default callback that hears the
// progress of chart cell downloads. Filled at start-up and emptied at
// shutdown on the UI thread; between those only read, by OnFilesChanged on the
// thread that emits the workspace's files-changed signal. No lock: the
// callbacks lock what they touch themselves.
namespace Callbacks {

using FileCallback = std::function<void()>;
using ProgressCallback = std::function<void(int available, int total)>;

// Stores copies of both callables under the name, replacing an earlier pair.
// Either may be empty (then skipped).
void Register(const std::string& name, const FileCallback& removal, const FileCallback& arrival);
// Replaces the progress callback; an empty one stops the reports.
void SetDefault(ProgressCallback callback);
// Forgets every registration and the default (tests; shutdown empties the
// default only).
void Reset();

// The listener of the workspace's files-changed signal: for each name in
// ascending order runs the registered arrival (arrived) or removal callback;
// then, only when arrived and the chart download mode is 2, counts the
// catalogue's cells that are on disk and reports (available, total) to the
// default callback when one is set.
void OnFilesChanged(const std::set<std::string>& names, bool arrived);

// Connects OnFilesChanged to the workspace's files-changed signal and makes
// that workspace the one the cell count asks; returns the connection id.
// REQUIRES: the workspace outlives the connection (Disconnect first).
int32_t Connect(Workspace& workspace);
void Disconnect(Workspace& workspace, int32_t id);

// Counts the cells of a catalogue's cell map: total every entry, available
// the entries with a record of kind 0 or 1 whose file (name + ".vec" or
// ".vde") the workspace lists as on disk.
std::pair<int, int> CountCellsOnDisk(const std::map<std::string, std::unique_ptr<CellEntry>>& cells,
                                     const Workspace& workspace);

}  // namespace Callbacks
}  // namespace Velmar
