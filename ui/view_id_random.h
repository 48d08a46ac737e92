#pragma once

#include <cstdint>

namespace Velmar {

// Returns the next number 0..32767 of the toolkit's own pseudo-random
// sequence, from which views without an id draw one. The sequence starts the
// same in every process. UI thread only.
uint32_t NextViewIdRandom();

}  // namespace Velmar
