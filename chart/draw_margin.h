#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

class InstBS;
class InstList;
class PassPainter;

// How far a feature's drawing can reach from its anchor pixel: left and top
// 0 or negative, right and bottom 0 or positive. Margins combine by union.
struct DrawMargin {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  void Unite(const DrawMargin& other);
  void UniteSquare(int32_t m) { Unite(DrawMargin{-m, -m, m, m}); }
  friend constexpr bool operator==(const DrawMargin&, const DrawMargin&) = default;
};

// Adds what one instruction of a lookup of that geometry (1 point, 2 line,
// 3 area) can draw beyond its anchor. Named symbols and line styles are
// looked up in the painter's library; a missing one adds nothing.
void InstructionMargin(PassPainter& painter, uint8_t geometryType, const InstBS& inst, DrawMargin& margin);
// The union of InstructionMargin over a list.
void ListMargin(PassPainter& painter, uint8_t geometryType, const InstList& list, DrawMargin& margin);
// Adds what a conditional procedure can draw for that geometry.
void ProcedureMargin(PassPainter& painter, uint8_t geometryType, uint8_t procedure, DrawMargin& margin);
// Adds the bounds of the sounding symbols "SOUNDG30" and "SOUNDGC2".
void SoundingMargin(PassPainter& painter, DrawMargin& margin);

// The render rectangle grown by a margin on the opposite sides, so that
// every feature whose drawing reaches into it is found; then its world box.
RectI WidenedRect(const RectI& rect, const DrawMargin& margin);
RectI WidenedWorldBox(const RectI& rect, const DrawMargin& margin);

}  // namespace Velmar
