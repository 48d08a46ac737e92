#pragma once

#include <string_view>

namespace Velmar {

// Applies one frame cut by a source's sentence buffer to the navigation state:
// the AIS decoder runs first, the NMEA parser when it yields nothing. AIS
// reports update the registry target of their MMSI, the own ship (the own
// vessel's VDO reports, or reports of the boarded target) or an
// aid-to-navigation record; GPS sentences position the own ship when no
// own-vessel AIS report came for more than 30 s. Frames neither takes are
// dropped. The text ends at its first NUL byte. Returns whether the decoder
// or the parser took the frame (the first fragment of a two-part AIS message
// is not; the second, which completes it, is), so that a source can tell
// when nothing it delivers is of use.
// Runs on the thread of the active source; one source at a time, so the one
// decoder and parser need no lock. Takes the registry mutex and the own-ship
// mutex, never both at once.
bool DispatchFrame(std::string_view frame);

// Forgets what the decoder and the parser gathered (pending fragments, the
// last fix and HDOP): a newly opened source starts afresh.
void RestartInputDecoding();

}  // namespace Velmar
