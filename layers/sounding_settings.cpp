/*
 * Each setter and getter copies a whole settings group under the one mutex, so a reader gets the
 * flag, margin and range that were written together.
 */
#include "layers/sounding_settings.h"

namespace Velmar {

SoundingSettings g_soundingSettings;

void SoundingSettings::SetOwn(const SoundingCheckSettings& s) {
  MutexLock lock(mutex_);
  own_ = s;
}

void SoundingSettings::SetAis(const SoundingCheckSettings& s) {
  MutexLock lock(mutex_);
  ais_ = s;
}

SoundingCheckSettings SoundingSettings::Own() const {
  MutexLock lock(mutex_);
  return own_;
}

SoundingCheckSettings SoundingSettings::Ais() const {
  MutexLock lock(mutex_);
  return ais_;
}

}  // namespace Velmar
