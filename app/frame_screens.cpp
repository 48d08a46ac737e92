/*
 * Holds two process-wide objects, each built on the first call of its accessor.
 */
#include "app/frame_screens.h"

namespace Velmar {

FrameScreens& TheFrameScreens() {
  static FrameScreens screens;
  return screens;
}

WindowControls& TheWindowControls() {
  static WindowControls controls;
  return controls;
}

}  // namespace Velmar
