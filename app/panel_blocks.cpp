/*
 * Keeps one maker per panel type in a map that is built on first use.
 */
#include "app/panel_blocks.h"

#include <map>
#include <utility>

namespace Velmar {
namespace {

std::map<int32_t, PanelBlockMaker>& Makers() {
  static std::map<int32_t, PanelBlockMaker> makers;
  return makers;
}

}  // namespace

void SetPanelBlockMaker(int32_t type, PanelBlockMaker maker) {
  // An empty maker is erased, not stored, because MakePanelBlock calls whatever it finds and an
  // empty std::function throws.
  if (maker) {
    Makers()[type] = std::move(maker);
  } else {
    Makers().erase(type);
  }
}

uiBlock* MakePanelBlock(int32_t type) {
  const auto it = Makers().find(type);
  return it == Makers().end() ? nullptr : it->second();
}

bool HasPanelBlockMaker(int32_t type) { return Makers().count(type) > 0; }

}  // namespace Velmar
