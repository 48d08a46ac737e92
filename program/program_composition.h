#pragma once

namespace Velmar {

// What the composition leaves out where the window is only drawn.
struct CompositionOptions {
  // The first start's question over the main window (the user agreement)
  // and the start-up version check; off where the window is only drawn into
  // a picture.
  bool firstStartQuestions = true;
};

// Assembles the program: holds the allocator to giving large blocks back
// when freed (MapLargeBlocksOnTheirOwn), registers every later subsystem's
// part with the shell (the information blocks, the route, plot and tool
// screens, the settings pages and device forms, the ship information,
// search, history, weather and about screens), the layers' reach into the
// toolkit (the colour scheme), the base map (the stored map type) and the deployment's settings
// (every remote service and the cell key, read from the environment:
// program/deployment_settings.h). The program, the render tool's window and
// the window tests start from it. Calling it again reads the environment
// again.
// REQUIRES: the UI thread, before the main window opens.
void ComposeProgram(const CompositionOptions& options = {});

}  // namespace Velmar
