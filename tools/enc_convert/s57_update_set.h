#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmar {

// A base S-57 cell and the update files beside it (same name, extension
// .001 to .999), read into memory and checked in sequence before GDAL applies
// them: GDAL's driver applies whatever .001, .002 ... it finds and stops
// without a word at the first one missing or unreadable, so that an
// unupdated cell would look current. The set settles which updates apply and
// hands GDAL exactly those, as in-memory files that live as long as the set.
class S57UpdateSet {
 public:
  S57UpdateSet() = default;
  ~S57UpdateSet();
  S57UpdateSet(const S57UpdateSet&) = delete;
  S57UpdateSet& operator=(const S57UpdateSet&) = delete;

  // Reads the base and every update beside it, each through GDAL's S-57
  // driver alone: its data set description (name, purpose, edition, update
  // number) and its record count against the counts its header lists. The
  // updates from the base's own update number + 1 on apply in sequence until
  // the first one missing, unreadable, cut short, of another cell or edition,
  // or holding another update number; problem() then names it. False with
  // the reason when the base itself cannot be read or is not a base cell.
  bool Read(const std::string& basePath, std::string& why);

  // The base's edition (DSID EDTN).
  int32_t edition() const { return edition_; }
  // The base's own update number (DSID UPDN): above 0 for a re-issue, which
  // holds its updates up to that number.
  int32_t baseUpdate() const { return baseUpdate_; }
  // Returns the number of the last update that applies (baseUpdate() when
  // none does).
  int32_t LastGoodUpdate() const { return baseUpdate_ + static_cast<int32_t>(applicable_.size()); }
  // Why the update after the last good one does not apply; empty when every
  // update beside the base applies.
  const std::string& problem() const { return problem_; }

  // Leaves out the update at GDAL's in-memory path and the ones after it,
  // problem() naming it with the reason GDAL could not apply it. False when
  // the path is none of the updates that apply.
  bool StopBefore(const std::string& memoryPath, const std::string& reason);

  // Returns GDAL's path of the base in memory, with the updates that apply
  // beside it numbered from .001 on, where GDAL's driver looks for them.
  // REQUIRES: Read succeeded; valid while the set lives.
  const std::string& MemoryBasePath() const { return memoryBasePath_; }
  // Returns text with the in-memory folder replaced by the base's own
  // folder, for GDAL's messages about those files.
  std::string WithRealFolder(std::string text) const;

 private:
  struct File {
    int32_t number = 0;
    std::string path;
    std::vector<uint8_t> bytes;
  };

  bool ReadBase(const std::string& basePath, std::string& why);
  // Returns GDAL's in-memory path of a file read alone, under its own name
  // so that GDAL's messages name it.
  std::string CheckPath(const File& file) const;
  // Checks one update file (its number already expected); false with
  // problem_ set when it does not apply.
  bool CheckUpdate(File& update);
  // Registers bytes with GDAL as a file of the in-memory folder, until the
  // set goes.
  std::string AddMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes);

  File base_;
  std::string baseName_;  // the base's data set name without extension
  std::string folder_;    // the base's own folder, with a trailing '/'
  int32_t edition_ = 0;
  int32_t baseUpdate_ = 0;
  std::vector<File> applicable_;
  std::string problem_;
  std::string memoryFolder_;
  std::string memoryBasePath_;
  std::vector<std::string> memoryPaths_;
  std::vector<std::string> memoryUpdatePaths_;  // of applicable_, in order
};

}  // namespace Velmar
