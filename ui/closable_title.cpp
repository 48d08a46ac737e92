/*
 * Builds title bars with a close button, hands them to a pack and refreshes their buttons once the
 * pack has taken them; a small helper closes the top form of a view's root.
 */
#include "ui/closable_title.h"

#include <utility>

#include "ui/pack.h"
#include "ui/root.h"

namespace UI {

FormTitle* AddClosableTitle(Velmar::uiPack& pack, std::u16string title, std::function<void(FormTitle*)> onClose) {
  auto* bar = new FormTitle();
  bar->Init(FormTitle::kDefaultId);
  bar->title = std::move(title);
  bar->showClose = true;
  bar->OnClose = [bar, close = std::move(onClose)] {
    if (close) close(bar);
  };
  // A bar the pack refuses still belongs to this function, so it is deleted here.
  if (!pack.AddView(bar)) {
    delete bar;
    return nullptr;
  }
  bar->UpdateButtons();
  return bar;
}

FormTitle* AddBlockTitle(Velmar::uiPack& pack, std::u16string title, std::function<void()> onClose) {
  auto* bar = new FormTitle();
  bar->title = std::move(title);
  bar->showClose = true;
  if (!pack.AddView(bar)) {
    delete bar;
    return nullptr;
  }
  bar->UpdateButtons();
  bar->OnClose = std::move(onClose);
  return bar;
}

void CloseTopFormOf(Velmar::uiView* view) {
  if (Velmar::uiRoot* root = view ? view->root() : nullptr) root->CloseTopForm();
}

}  // namespace UI
