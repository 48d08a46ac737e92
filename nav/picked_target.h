#pragma once

namespace Velmar {

// Centres the main chart on the picked target (or on the compact record of the
// picked MMSI when no full target has it). Returns false, moving nothing, when
// nothing is picked, the MMSI is unknown or its position is not valid. Takes
// the registry mutex, and the chart lock only after releasing it.
// REQUIRES: the UI thread (the main chart's view changes there only).
bool CentreOnPickedTarget();

}  // namespace Velmar
