#include "platform/memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Velmar {

bool MapLargeBlocksOnTheirOwn() {
#if defined(__GLIBC__)
  // Setting the threshold also fixes it: glibc no longer moves it (nor the
  // trim threshold) after the blocks the program frees.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes)) == 1;
#else
  return false;
#endif
}

void GiveFreedMemoryBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace Velmar
