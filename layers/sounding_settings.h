#pragma once

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// One shallow-water check's settings: whether it runs, the margin added to
// the draught and how far the hull is widened on every side.
struct SoundingCheckSettings {
  bool alert = false;
  float depthMarginCm = 80.0f;
  float rangeM = 200.0f;
  bool operator==(const SoundingCheckSettings&) const = default;
};

// The six sounding values of the own-ship and picked-target checks
// ("OwnSoundingAlert", "OwnSoundingDepth", "OwnSoundingRange" and the "Ais"
// three). The settings apply step writes them on the UI thread; the AIS ship
// layer reads each group of three together on the render thread.
class SoundingSettings {
 public:
  void SetOwn(const SoundingCheckSettings& s) EXCLUDES(mutex_);
  void SetAis(const SoundingCheckSettings& s) EXCLUDES(mutex_);
  SoundingCheckSettings Own() const EXCLUDES(mutex_);
  SoundingCheckSettings Ais() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  SoundingCheckSettings own_ GUARDED_BY(mutex_);
  SoundingCheckSettings ais_ GUARDED_BY(mutex_);
};

extern SoundingSettings g_soundingSettings;

}  // namespace Velmar
