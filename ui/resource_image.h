#pragma once

#include <cstdint>
#include <string_view>

namespace Velmar {

class Image;

// Returns the compiled-in picture of that numeric id (its low 16 bits name
// the resource) and resource type, decoded once and kept for the life of the
// process; null when the resource is missing, empty or does not decode (a
// later call tries again). The cache is keyed by the id alone, so a second
// type under the same id gets the first picture. UI thread only.
Image* ImageFromResource(uint32_t id, std::u16string_view type);

// Frees every cached picture; later calls decode again.
// REQUIRES: UI thread; no view or layer still holds a returned pointer (the
// shutdown, after the main window is gone).
void ReleaseResourceImages();

}  // namespace Velmar
