#pragma once

#include <cstddef>

namespace Velmar {

// Blocks at least this large are mapped on their own and given back to the
// system as soon as they are freed.
inline constexpr size_t kMappedBlockBytes = size_t{1} << 20;

// Holds the C library's allocator to mapping every block of at least
// kMappedBlockBytes on its own. Left to itself it raises that threshold to
// the largest block freed so far (up to 32 MiB) and keeps such blocks in
// each thread's arena afterwards, so that a program whose task workers each
// take replies of megabytes (a tile of up to 8 MiB, a block of 16) holds the
// high-water mark of every worker rather than what it uses. Returns false
// where the allocator has no such setting. Called once by the program's
// composition.
bool MapLargeBlocksOnTheirOwn();

// Gives the pages that freed memory holds back to the system, in every
// thread's arena: the C library keeps what a burst of small blocks freed
// (a render's draw items, decoded tiles) for the arena that freed it, so
// that a program that drew much once holds that peak for good. Takes a few
// milliseconds per hundred megabytes held free; any thread may call it.
// Nothing where the allocator has no such call.
void GiveFreedMemoryBack();

}  // namespace Velmar
