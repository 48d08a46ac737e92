/*
 * Runs the side panel's settings block: a title bar over a stack that holds one live page at a
 * time. A clicked row climbs through the enclosing packs to its PageRoot, which builds the new
 * page through the builder table and destroys the old one. Only page ids and titles are
 * remembered, so going back or refreshing builds a page again from the current settings. A page's
 * view id doubles as its page id, and the stack reads it back from there.
 */
#include "screens/settings/settings_block.h"

#include <set>

#include "s52/canvas.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/trans_shelf.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr uint32_t kBlockFillWord = 0xd0808080;
// How often a page stack looks whether the form a refresh waits for has closed.
constexpr int64_t kRefreshLookMs = 200;
// Height reported while the block is in no shelf.
constexpr float kNoContainerHeightPx = 500;

// Anchors 0 and 2 take the near edges of ref, 1 and 3 the far ones, so the view covers ref on both
// axes.
void PinTo(uiView* view, uint32_t ref) {
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(ref, 0));
  view->SetAnchor(0, a);
  view->SetAnchor(2, a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(ref, 1));
  view->SetAnchor(1, a);
  view->SetAnchor(3, a);
}

// The page stacks that exist, for RefreshSettingsPages.
std::set<PageRoot*>& LivePageRoots() {
  // Created on first use, so it exists before the first PageRoot registers.
  static std::set<PageRoot*> roots;
  return roots;
}

}  // namespace

std::map<int32_t, std::function<TransShelf*()>>& SettingsPageBuilders() {
  static std::map<int32_t, std::function<TransShelf*()>> builders;
  return builders;
}

RootPageMakers& TheRootPageMakers() {
  static RootPageMakers makers;
  return makers;
}

TransShelf* CreateSettingsPage(int32_t pageId) {
  const auto builder = SettingsPageBuilders().find(pageId);
  // An entry may hold an empty function, and calling that would throw. Using find also keeps
  // unknown ids from being added to the table.
  if (builder == SettingsPageBuilders().end() || !builder->second) return nullptr;
  TransShelf* page = builder->second();
  if (!page) return nullptr;
  // Refresh and Push take the current page's id from here, so it must not be changed later.
  page->id = uint32_t(pageId);
  PinTo(page, kPageRootId);
  return page;
}

PageRoot::PageRoot() {
  id = kPageRootId;
  LivePageRoots().insert(this);
  // A refresh waiting for a form to close is made at the first tick after.
  tickIntervalMs = kRefreshLookMs;
  OnTick = [](uiView* self) {
    auto* pages = static_cast<PageRoot*>(self);
    if (pages->refreshPending_) pages->Refresh();
  };
}

PageRoot::~PageRoot() { LivePageRoots().erase(this); }

void PageRoot::Refresh() {
  Velmar::uiRoot* r = root();
  // Cleared first, so every early return ends the wait; only the open form below sets it again.
  refreshPending_ = false;
  if (!pack() || ChildCount() != 1) return;
  // A next form id other than the first one is taken to mean that a form is open.
  if (r != nullptr && r->nextFormId() != Velmar::kUiFirstFormWrapperId) {
    refreshPending_ = true;
    return;
  }
  const uint32_t current = ChildAt(0)->id;
  // Built before the old page goes, so a failed build leaves the current page on show.
  TransShelf* page = CreateSettingsPage(int32_t(current));
  if (!page) return;
  pack()->RemoveView(current, true);
  ShowPage(page, currentTitle);
}

void RefreshSettingsPages() {
  // A copy: a refresh builds and destroys pages, never page stacks.
  const std::set<PageRoot*> roots = LivePageRoots();
  for (PageRoot* pages : roots) pages->Refresh();
}

void PageRoot::UpdateTitleBar() {
  auto* title = dynamic_cast<FormTitle*>(pack()->FindView(kSettingsTitleId));
  // The first Push runs in the BkSettings constructor before the title bar is added; that
  // constructor sets the text itself.
  if (!title) return;
  // Callers must update pageIds before ShowPage, or the back button shows the previous state.
  title->showBack = !pageIds.empty();
  title->title = currentTitle;
  title->UpdateButtons();
}

// Takes ownership of page and deletes it when the group refuses it.
void PageRoot::ShowPage(TransShelf* page, const std::u16string& title) {
  // Refresh passes currentTitle itself, so this can be a self-assignment, which a string allows.
  currentTitle = title;
  UpdateTitleBar();
  if (!AddChild(page)) {
    delete page;
    return;
  }
  pack()->Layout();
  if (Velmar::uiRoot* r = root()) r->redraw = true;
}

void PageRoot::Push(int32_t pageId, const std::u16string& title) {
  if (!pack()) return;
  TransShelf* page = CreateSettingsPage(pageId);
  if (!page) return;
  if (ChildCount() > 1) {
    delete page;
    return;
  }
  // The first page has nothing below it, so nothing is remembered. Going from page 1 to page 5
  // leaves pageIds as {1} with the title of page 1 beside it.
  if (ChildCount() == 1) {
    // Read before the removal, which destroys the view.
    const uint32_t current = ChildAt(0)->id;
    pack()->RemoveView(current, true);
    pageIds.push_back(int32_t(current));
    pageTitles.push_back(currentTitle);
  }
  ShowPage(page, title);
}

void PageRoot::Pop() {
  if (!pack() || pageIds.empty() || ChildCount() != 1) return;
  // Both values are copied because pop_back destroys the entries. The two lists must grow and
  // shrink together.
  const int32_t pageId = pageIds.back();
  const std::u16string title = pageTitles.back();
  pageIds.pop_back();
  pageTitles.pop_back();
  TransShelf* page = CreateSettingsPage(pageId);
  if (!page) return;
  pack()->RemoveView(ChildAt(0)->id, true);
  ShowPage(page, title);
}

BkSettings::BkSettings() {
  auto* stack = new PageRoot();
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0));
  stack->SetAnchor(0, a);
  uiAnchor::Make(a, 0, uiEdgeRef::Of(kSettingsTitleId, 1));
  stack->SetAnchor(2, a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1));
  stack->SetAnchor(1, a);
  stack->SetAnchor(3, a);
  if (pack.AddView(stack)) {
    pageRoot = stack;
    // Only works once the stack is in the pack, since Push returns at once without one.
    pageRoot->Push(kRootPage, u"设置");
  } else {
    delete stack;
  }
  pack.rootGroup().OnDraw = [](uiView* self, Velmar::Canvas* c) {
    Velmar::DrawViewFrame(c, self, ColorFromWord(kBlockFillWord), Velmar::Color(), 0);
  };
  auto* title = new FormTitle();
  title->Init(kSettingsTitleId);
  title->title = u"设置";
  title->showClose = true;
  title->OnClose = [this] { Close(); };
  title->OnBack = [this] {
    if (pageRoot) pageRoot->Pop();
  };
  if (pack.AddView(title)) {
    title->UpdateButtons();
  } else {
    delete title;
  }
}

float BkSettings::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }

float BkSettings::Height() const { return shelf ? shelf->frame.bottom - shelf->frame.top : kNoContainerHeightPx; }

void BkSettings::Close() {
  // Kept in a local because it is needed after the block has left the shelf and been deleted.
  Velmar::uiShelf* owner = shelf;
  if (!owner) return;
  if (onClose) onClose();
  // If the shelf does not give the block up, it is still the shelf's and must not be deleted.
  if (!owner->shelfModel()->Remove(this)) return;
  owner->Reload();
  Velmar::uiRoot* r = owner->root();
  // No member may be touched after this; the redraw uses only the local root.
  delete this;
  if (r) r->redraw = true;
}

void PushSettingsPage(uiView* row, int32_t pageId, const std::u16string& title) {
  Velmar::uiPack* p = row ? row->pack() : nullptr;
  // A row lives in its own block's pack, inside the page's shelf.
  while (p) {
    if (auto* stack = dynamic_cast<PageRoot*>(p->FindView(kPageRootId))) {
      // The push destroys the page that holds the row, so neither row nor p may be used
      // afterwards.
      stack->Push(pageId, title);
      return;
    }
    // Steps outward: from this pack to the view that owns it, then to the pack that view sits in.
    // It ends quietly at the outermost one.
    uiView* owner = p->owner();
    p = owner ? owner->pack() : nullptr;
  }
}

}  // namespace UI
