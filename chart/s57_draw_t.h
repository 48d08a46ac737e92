#pragma once

#include <cstdint>

#include "chart/s57_draw.h"

namespace Velmar {

// The tile pass: draws fills, lines, point symbols and soundings into square
// tiles. Of the shared edges it takes every edge of a feature's own line
// (tileOnly 1), and other edges only when their list holds a line (LS, LC)
// or a procedure (CS). One process-wide object, used by the thread that
// renders charts.
class S57DrawT : public S57Draw {
 public:
  // Returns the pass, built on first use.
  static S57DrawT& Instance();

  bool AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
               const InstList* list, int32_t featureOffset) override;
  bool AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                       int32_t featureOffset) override;

  // True when the list holds an LS, LC or CS instruction.
  static bool ListDrawsLines(const InstList* list);
};

}  // namespace Velmar
