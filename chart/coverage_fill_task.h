#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/catalog_coverage.h"
#include "chart/cell_cipher_key.h"
#include "net/async_task.h"

namespace Velmar {

class ChartCatalog;

// Makes a catalogue whole and true once: on a task worker, reads the
// coverage of the cells the catalogue lists without it (one an earlier
// converter wrote, or one rebuilt from the cells) or with coverage no
// record vouches for as their file's (a cell file replaced since), keeps each outline where the render thread
// looks for it (ChartCatalog::KeepOutline), then writes them into
// "cells.cat" as a converter writes it (WriteCatalogCoverage), so that later
// starts open no cell to find what it covers. The render and UI threads
// never wait on it; Complete, on the UI thread, says what it did, and when
// a cell's box changed (its file covers other ground) reads the catalogue
// again with the render thread paused, so that frames choose the cell by
// the ground its file covers.
class CoverageFillTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 7;
  // How long the write waits for the settings store's and the folder's
  // locks; a write that waited so long is left to the next start.
  static constexpr int kLockWaitMs = 2000;

  // The cells named (each with coverage to read, its file present) of the
  // catalogue's data folder folder, the settings store of their home at
  // storePath (empty: none), the catalogue's cell key (copied; may be null).
  CoverageFillTask(ChartCatalog& catalog, std::string folder, std::string storePath, std::vector<std::string> names,
                   const CellCipherKey* key);

  int32_t Kind() const override { return kKind; }
  uint32_t MaxConcurrent() const override { return 1; }
  void Cancel() override { cancelled_.store(true); }
  bool IsCancelled() const override { return cancelled_.load(); }
  void Run() override;
  void Complete() override;

  // What Run did; read after it returned.
  CoverageWrite result() const { return result_; }
  size_t added() const { return filled_.added; }
  size_t replaced() const { return filled_.replaced; }
  const std::vector<std::string>& bounded() const { return filled_.bounded; }
  const std::string& why() const { return why_; }

 private:
  // Says the cells whose box was written and loads the catalogue anew.
  void TakeUpBounds();

  ChartCatalog& catalog_;
  const std::string folder_;
  const std::string storePath_;
  const std::vector<std::string> names_;
  const std::optional<CellCipherKey> key_;
  std::atomic<bool> cancelled_{false};
  CoverageWrite result_ = CoverageWrite::kNothingToAdd;
  size_t read_ = 0;
  CoverageFilled filled_;
  std::string why_;
};

}  // namespace Velmar
