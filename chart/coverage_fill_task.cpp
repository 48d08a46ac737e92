/*
 * Reads the outlines of the named cells from their files, hands them to the catalogue in memory,
 * stores them in "cells.cat" and logs the outcome. Run does the reading and writing and leaves its
 * findings in plain members, which Complete then reads without a lock, so Complete must not start
 * before Run has returned. When bounds were written, TakeUpBounds also reloads the catalogue if it
 * is still on the same folder.
 */
#include "chart/coverage_fill_task.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "chart/catalog_repair.h"
#include "chart/chart_catalog.h"
#include "core/engine_state.h"
#include "core/log.h"

namespace Velmar {

namespace {

std::string Cells(size_t n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); }

}  // namespace

// The key is copied, so the caller's may go once this returns; the catalogue is held by reference
// and must outlive the task.
CoverageFillTask::CoverageFillTask(ChartCatalog& catalog, std::string folder, std::string storePath,
                                   std::vector<std::string> names, const CellCipherKey* key)
    : catalog_(catalog),
      folder_(std::move(folder)),
      storePath_(std::move(storePath)),
      names_(std::move(names)),
      key_(key != nullptr ? std::optional<CellCipherKey>(*key) : std::nullopt) {}

void CoverageFillTask::Run() {
  const CellCipherKey* key = key_ ? &*key_ : nullptr;
  const auto cancelled = [this] { return cancelled_.load(); };
  const CoverageReads reads = ReadCoverageOf(folder_, names_, key, cancelled);
  for (const auto& [name, read] : reads) {
    // A cell that yielded no outline is not counted, so read_ tells how many the log lines may
    // speak of.
    if (read.outline == nullptr) continue;
    ++read_;
    // The frames of this run find it too.
    catalog_.KeepOutline(name, read.id, read.outline);
  }
  // Leaving here keeps result_ at kNothingToAdd, so Complete logs nothing. Outlines already given
  // to the catalogue stay there.
  if (cancelled() || read_ == 0) return;
  // A point on the steady clock, so a change of the system time neither shortens nor stretches the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  result_ = WriteCatalogCoverage(folder_, storePath_, reads, key, deadline, filled_, why_);
}

void CoverageFillTask::Complete() {
  const std::string catalogue = folder_ + "cells.cat";
  switch (result_) {
    case CoverageWrite::kWritten:
      if (filled_.added > 0) {
        LogLine(catalogue + " lacked the coverage of " + Cells(filled_.added) +
                ": read from the cells and written into it, so later starts open none of them to find it");
      }
      if (filled_.replaced > 0) {
        LogLine(catalogue + " held the coverage of other files in the place of " + Cells(filled_.replaced) +
                ": read from the cells in place and written into it");
      }
      if (!filled_.bounded.empty()) TakeUpBounds();
      // A successful write can still leave a remark in why_, which is logged on its own.
      if (!why_.empty()) LogLine(why_);
      break;
    case CoverageWrite::kNothingToAdd: break;
    case CoverageWrite::kBusy:
      LogLine(catalogue + " lacks the coverage of " + Cells(read_) + ", read from the cells but not written: " + why_ +
              "; it is written at the next start");
      break;
    case CoverageWrite::kLeft:
    case CoverageWrite::kFailed:
      LogLine(catalogue + " lacks the coverage of " + Cells(read_) + ", read from the cells but not written: " + why_);
      break;
  }
}

void CoverageFillTask::TakeUpBounds() {
  const std::string catalogue = folder_ + "cells.cat";
  // A few are named; a catalogue of thousands is summed up.
  constexpr size_t kNamed = 5;
  std::string names;
  for (size_t i = 0; i < std::min(kNamed, filled_.bounded.size()); ++i) {
    names += (i == 0 ? "" : ", ") + filled_.bounded[i];
  }
  // With seven cells the text lists five names and ends in " and 2 more".
  if (filled_.bounded.size() > kNamed) names += " and " + std::to_string(filled_.bounded.size() - kNamed) + " more";
  // The frames choose cells by the boxes of the catalogue loaded: one that
  // moved is found at its new ground only once the catalogue is read again.
  const bool reload = catalog_.DataFolder() == folder_;
  LogLine(catalogue + " held the bounds of other files for " + Cells(filled_.bounded.size()) + " (" + names +
          "): taken from the cells in place and written into it" +
          (reload ? ", and the catalogue read again so that the chart draws them where their files cover" : ""));
  // The catalogue may have changed to another folder while the task ran; then the file is written
  // and logged, but what is loaded now stays untouched.
  if (reload) RunDisplaySettingsChange([this] { CatalogRepair::Load(catalog_); });
}

}  // namespace Velmar
