#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/side_panel_block.h"
#include "ui/group.h"

namespace UI {

class FormTitle;
class TransShelf;

inline constexpr uint32_t kPageRootId = 0x10000;
inline constexpr uint32_t kSettingsTitleId = 116;
// Page ids of the settings pages.
inline constexpr int32_t kRootPage = 1;
inline constexpr int32_t kDisplayPage = 2;
inline constexpr int32_t kOwnShipPage = 3;
inline constexpr int32_t kOtherShipsPage = 4;
inline constexpr int32_t kSafetyPage = 5;
inline constexpr int32_t kChartPage = 6;
inline constexpr int32_t kShipDisplayPage = 14;

// The builders of the settings pages by page id; each page's screen fills
// its entry at start-up. An id without a builder yields no page.
std::map<int32_t, std::function<TransShelf*()>>& SettingsPageBuilders();
// Returns a new page of that id (its view id is the page id, its edges on
// the page root's), or null.
TransShelf* CreateSettingsPage(int32_t pageId);

// The page stack of the settings block (view 0x10000): shows one page at a
// time; going to a sub-page destroys the current one and remembers its id
// and title, going back rebuilds it. UI thread only.
class PageRoot : public Velmar::uiGroup {
 public:
  PageRoot();
  ~PageRoot() override;
  // Shows a new page of that id with the title; nothing when the stack is
  // not in a pack or there is no such page.
  void Push(int32_t pageId, const std::u16string& title);
  // Goes back one page: nothing without a page below; when the page below
  // cannot be built the stacks stay popped and the current page stays.
  void Pop();
  // Builds the current page anew, so that it shows the settings as they
  // are now; while a form is open over the window (it may hold one of the
  // page's rows), once it has closed.
  void Refresh();

  std::u16string currentTitle;
  std::vector<int32_t> pageIds;
  std::vector<std::u16string> pageTitles;

 private:
  bool refreshPending_ = false;

  // The title bar shows the back button exactly while pages lie below.
  void UpdateTitleBar();
  // Puts the page, whose place is free, on show under the title.
  void ShowPage(TransShelf* page, const std::u16string& title);
};

// The settings block of the side panel (panel type 5): a title bar and the
// page stack, starting with the root page "设置"; it fills the side panel.
// UI thread only.
class BkSettings : public Velmar::SidePanelBlock {
 public:
  BkSettings();
  int32_t Key() const override { return 5; }
  float Width() const override;
  float Height() const override;

  PageRoot* pageRoot = nullptr;  // owned by the block's pack

 private:
  void Close();
};

// What the root page's last rows open, from screens built after this one:
// the playback bar and the about page. Each is filled at start-up by its
// screen; an empty one makes its row do nothing.
struct RootPageMakers {
  std::function<void(Velmar::uiView* clicked)> openPlayback;
  std::function<void(Velmar::uiView* clicked)> openAbout;
};
RootPageMakers& TheRootPageMakers();

// Opens sub-page pageId with its title from the row's pack: nothing when the
// row is in no pack or its pack has no page stack.
void PushSettingsPage(Velmar::uiView* row, int32_t pageId, const std::u16string& title);

// Refreshes the page every page stack shows (PageRoot::Refresh): settings
// another process wrote were taken up.
void RefreshSettingsPages();

}  // namespace UI
