#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/side_panel_block.h"
#include "ui/group.h"

namespace Velmar {
class Canvas;
class uiEditView;
class uiRoot;
}  // namespace Velmar

namespace UI {

class SearchList;
struct SearchItem;

// The search field of the ship search block: a magnifier, the text field
// (view 120) and the "清除" button (view 123) over the block's list. Its tick
// locates the picked ship. UI thread only.
class SearchEdit : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kId = 121;
  static constexpr uint32_t kEditId = 120;
  static constexpr uint32_t kClearId = 123;

  SearchEdit();
  // Makes the text field and the button, once. REQUIRES: the group is in a
  // pack.
  void Build();
  // The field's change: the history for the empty text, else the matches,
  // and outside playback the position-service check two seconds later.
  void TextChanged();
  // "清除": empties a filled field, through the laid-over field when there is
  // one.
  void Clear();

  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);
  static void PaintEdit(Velmar::uiView* view, Velmar::Canvas* canvas);

  Velmar::uiEditView* edit = nullptr;  // owned by the view tree
  SearchList* list = nullptr;          // not owned
  std::function<void()> onTick;        // the block's locating step
};

// The side-panel block "搜索船舶" (panel type 1): the search field over the
// result list. A ship chosen becomes the picked target; the block centres the
// chart on it once its position is known and opens its map tip. Ships chosen
// from results go to the search history, stored under "SearchHistory".
// UI thread only.
class BkAIS : public Velmar::SidePanelBlock {
 public:
  static constexpr int32_t kKey = 1;
  static constexpr uint32_t kTitleId = 116;

  BkAIS();
  ~BkAIS() override;

  int32_t Key() const override { return kKey; }
  // The shelf's extent; 0 wide and 80 units high outside a shelf.
  float Width() const override;
  float Height() const override;

  // Picks the ship, starts locating it and, from results, remembers it.
  void ItemChosen(const SearchItem& item);
  // Empties the history, stores it and shows the empty list.
  void ClearHistory();
  // The history rows in the list.
  void ShowHistory();
  // One locating step (the field's tick).
  void Locate();
  // The title's close button: onClose, then the block leaves its shelf and
  // is destroyed.
  void Close();

  // True: nothing to locate until a row is chosen.
  bool located = true;
  bool ticked = false;

  SearchEdit* searchEdit = nullptr;  // owned by the block's pack
  SearchList* list = nullptr;        // owned by the block's pack

 private:
  // Lets a deferred close see whether the block is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The toast a link state of the target-server client asks for (connection
// state and seconds since its last data), null when connected.
const char* PositionServiceToast(const std::vector<int32_t>& status);
// The position-service check after a search: that toast, if any.
void CheckPositionService(Velmar::uiRoot& root);

// The process-wide locating state, shared by every block.
struct LocateState {
  int64_t lastLocateTickMs = 0;
  int32_t locateAttempts = 0;
};
LocateState& TheLocateState();

// Makes the block for the tool bar's ship search button.
BkAIS* MakeAisSearchBlock();

}  // namespace UI
