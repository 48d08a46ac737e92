#include "s52/display_settings.h"

namespace Velmar {

DisplaySettings& GlobalDisplaySettings() {
  static DisplaySettings settings;
  return settings;
}

}  // namespace Velmar
