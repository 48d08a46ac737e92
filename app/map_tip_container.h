#pragma once

#include <cstdint>

#include "layers/map_tip_cards.h"

namespace Velmar {

class uiRoot;

// The map-tip cards of the chart window as the map-tip layer sees them: the
// children of the root group that mark themselves as map tips (a non-zero
// user value) and are cards. It owns neither the root nor the cards; a null
// root has no host and no cards. UI thread only.
class RootMapTipContainer : public MapTipContainer {
 public:
  explicit RootMapTipContainer(uiRoot* root = nullptr) : root_(root) {}
  void SetRoot(uiRoot* root) { root_ = root; }

  bool HasHost() const override;
  int32_t CardCount() const override;
  MapTipCard* Card(int32_t index) override;
  void Layout() override;

 private:
  uiRoot* root_;
};

}  // namespace Velmar
