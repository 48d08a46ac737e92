#include "chart/s57_draw_t.h"

#include "s52/inst.h"

namespace Velmar {

S57DrawT& S57DrawT::Instance() {
  static S57DrawT pass;
  return pass;
}

bool S57DrawT::ListDrawsLines(const InstList* list) {
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const uint8_t type = (*list)[i]->type;
    if (type == InstBS::kLS || type == InstBS::kLC || type == InstBS::kCS) return true;
  }
  return false;
}

bool S57DrawT::AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed,
                       uint8_t priority, const InstList* list, int32_t featureOffset) {
  if (tileOnly == 0 && !ListDrawsLines(list)) return false;
  return S57Draw::AddEdge(blockOffset, blockSize, tileOnly, reversed, priority, list, featureOffset);
}

bool S57DrawT::AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                               int32_t featureOffset) {
  if (tileOnly == 0 && !ListDrawsLines(list)) return false;
  return S57Draw::AddFeatureEdges(geometryType, tileOnly, priority, list, featureOffset);
}

}  // namespace Velmar
