#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

class Workspace;

// The cloud's list file of chart corrections in the workspace.
inline constexpr const char* kCorrectionFile = "correct.lst";

// The label of a point correction.
struct CorrectionLabel {
  std::string text;
  float size = 10.0f;  // points, before the text scale
  bool bold = false;
  bool italic = false;
  int32_t horizontal = 3;  // 1 centred, 2 ending at the anchor, else starting there
  int32_t vertical = 2;    // 1 bottom, 2 middle, else top at the anchor
  int8_t dx = 1;           // half text heights to the right
  int8_t dy = 0;           // text heights downwards
};

// Decodes a label blob: u16 text length n, the text, f32 size, then bold,
// italic, horizontal, vertical (u8 each) and the two offsets (i8), little-
// endian. False, label unchanged, when n is 0 or the blob is shorter than
// 12 + n bytes; bytes after those are ignored.
bool DecodeCorrectionLabel(std::span<const uint8_t> blob, CorrectionLabel& label);

// One chart correction, drawn with a style of the user-mark tables.
struct Correction {
  int32_t id = 0;
  int32_t order = 0;
  uint8_t kind = 255;  // 1 point, 2 line, 3 area
  std::string name;    // the style name
  int64_t last = 0;
  RectI bounds;
  std::vector<IntPoint> points;            // world centimetres
  std::unique_ptr<CorrectionLabel> label;  // point corrections only; null when none
  uint32_t scaleLimit = 0;                 // largest scale denominator drawn at; 0 every scale
};

// The corrections of the cloud's "correct.lst", loaded once it is on disk
// and read by the correction layer under mutex. UI thread.
class CorrectionStore {
 public:
  explicit CorrectionStore(Workspace* workspace = nullptr);
  ~CorrectionStore();
  CorrectionStore(const CorrectionStore&) = delete;
  CorrectionStore& operator=(const CorrectionStore&) = delete;

  bool LoadCorrectionList();
  void Load();
  // Clears and reads the list file at path; a damaged file is set aside
  // first (ListFile::CheckBeforeLoad) and the store stays loaded and empty.
  void Load(const std::string& path);
  void Clear();

  bool loaded() const { return loaded_.load(); }

  mutable Mutex mutex;
  std::vector<std::unique_ptr<Correction>> corrections GUARDED_BY(mutex);

 private:
  Workspace& workspace() const;

  Workspace* workspace_;
  std::atomic<bool> loaded_{false};
};

CorrectionStore& Corrections();

}  // namespace Velmar
