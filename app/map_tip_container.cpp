/*
 * Finds the map-tip cards by walking the root group's children on each call, so no separate list
 * has to follow changes in the tree. CardCount and Card use the same filter, which keeps count and
 * indexes in step.
 */
#include "app/map_tip_container.h"

#include "ui/edit_host.h"
#include "ui/group.h"
#include "ui/root.h"

namespace Velmar {
namespace {

MapTipCard* AsCard(uiView* view) { return view && view->userValue != 0 ? dynamic_cast<MapTipCard*>(view) : nullptr; }

}  // namespace

bool RootMapTipContainer::HasHost() const { return FindHostWindow(root_) != nullptr; }

int32_t RootMapTipContainer::CardCount() const {
  if (!root_) return 0;
  int32_t count = 0;
  for (uiView* child : root_->rootGroup().children()) {
    if (AsCard(child)) ++count;
  }
  return count;
}

MapTipCard* RootMapTipContainer::Card(int32_t index) {
  if (!root_ || index < 0) return nullptr;
  for (uiView* child : root_->rootGroup().children()) {
    MapTipCard* card = AsCard(child);
    // The index drops only on cards: index 1 passes the first card and returns the second.
    if (card && index-- == 0) return card;
  }
  return nullptr;
}

void RootMapTipContainer::Layout() {
  if (!root_) return;
  root_->Layout();
  root_->redraw = true;
}

}  // namespace Velmar
