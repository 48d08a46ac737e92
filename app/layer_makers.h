#pragma once

namespace Velmar {

// Tells the layer factory how to make each overlay layer class that is built
// so far (corrections, marks, routes, notices, tides, own ship, predicted
// ships, ruler, map tips, meetings); the rest keep their stand-ins.
// REQUIRES: UI thread, before the main window's first paint.
void RegisterLayerMakers();

}  // namespace Velmar
