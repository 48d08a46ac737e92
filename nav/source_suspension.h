#pragma once

#include <string>

namespace Velmar {

// The live position source's log around a pause the program makes itself
// (the history playback): the watch of the source that is live says that it
// is suspended and, when the program takes it back, that it resumed, so that
// the silence in between is never said as a fault of the source.

// Says "suspended for why" for the position source that is live: the Wi-Fi
// source while registered and not suspended already, the serial port while
// open. REQUIRES: UI thread, before the source is suspended or closed.
void SayPositionSourceSuspended(const std::string& why);
// Says "resumed" for the position source that said it was suspended, whose
// silence is then counted afresh. REQUIRES: UI thread, before the source is
// registered or opened again.
void SayPositionSourceResumed();

}  // namespace Velmar
