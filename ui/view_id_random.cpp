#include "ui/view_id_random.h"

namespace Velmar {

uint32_t NextViewIdRandom() {
  // xorshift32: one cycle through every non-zero 32-bit state; the top 15
  // bits make the number.
  static uint32_t state = 0x9E3779B9u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state >> 17;
}

}  // namespace Velmar
