#include "panels/info_block_factory.h"

#include "app/panel_blocks.h"
#include "panels/bk_connect.h"
#include "panels/bk_cursor.h"
#include "panels/bk_sail.h"
#include "ui/shelf.h"

namespace UI {
namespace {

constexpr int32_t kBuiltTypes[] = {kConnectPanel, kSailPanel, kCursorPanel};

}  // namespace

Velmar::uiBlock* MakeInfoBlock(int32_t type) {
  switch (type) {
    case kConnectPanel:
      return new BkConnect();
    case kSailPanel:
      return new BkSail();
    case kCursorPanel:
      return new BkCursor();
    default:
      return nullptr;
  }
}

void AddInfoBlock(Velmar::uiShelf* shelf, int32_t type) {
  if (!shelf) return;
  Velmar::uiBlock* block = MakeInfoBlock(type);
  if (block && !shelf->shelfModel()->Append(block)) delete block;
}

void RegisterInfoBlockMakers() {
  for (int32_t type : kBuiltTypes) {
    Velmar::SetPanelBlockMaker(type, [type] { return MakeInfoBlock(type); });
  }
}

}  // namespace UI
