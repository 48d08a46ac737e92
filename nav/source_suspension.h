#pragma once

#include <string>

namespace Velmar {

// The live sources' log around a pause the program makes itself (the
// history playback): the watch of each source that is live says that it is
// suspended and, when the program takes it back, that it resumed, so that
// the silence in between is never said as a fault of the source.

// Says "suspended for why" for each live source: the Wi-Fi position source
// while registered and not suspended already, the serial port while open,
// the target server while connected. REQUIRES: UI thread, before the
// sources are suspended or closed.
void SayLiveSourcesSuspended(const std::string& why);
// Says "resumed" for each source that said it was suspended, whose silence
// is then counted afresh. REQUIRES: UI thread, before the sources are
// registered or opened again.
void SayLiveSourcesResumed();

}  // namespace Velmar
