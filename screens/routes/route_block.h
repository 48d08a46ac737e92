#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/side_panel_block.h"

namespace UI {

class RouteList;

// The root's state word: selecting a route stores 2 before the chart moves.
std::atomic<int32_t>& RootStateWord();

// The route block (panel type 12): lists the local and shared routes, makes
// a tapped one the active route (kept across restarts by "RouteName",
// "RouteReverse" and "RouteLocation"), adds, edits and deletes local routes
// and cancels or reverses the active one. Add and Edit put the route editor
// in its place. Its pack owns its views; a shelf owns the block. UI thread
// only.
class BkNewRoute : public Velmar::SidePanelBlock {
 public:
  static constexpr uint32_t kAddId = 1, kDeleteId = 2, kEditId = 3, kListId = 4, kCancelId = 5, kReverseId = 6;

  BkNewRoute();

  int32_t Key() const override;
  float Width() const override;
  float Height() const override;

  RouteList* routeList() const { return list_; }
  void ReloadRoutes();

  void SelectRoute(const std::string& name, bool shared);
  void AddRoute(Velmar::uiView* pressed);
  // The input form's accept step of Add; true creates the route and puts the
  // route editor in this block's place (the block is then gone).
  bool AcceptNewName(const std::u16string& text, std::u16string& placeholder);
  void EditRoute(Velmar::uiView* pressed);
  void DeleteRoute(Velmar::uiView* pressed);
  void CancelRoute();
  void ReverseRoute();
  void Close();

 private:
  // The selected route is a row of the local group.
  bool SelectedIsLocal() const;
  // Puts a route editor in this block's place and deletes this block.
  void ReplaceByEditor();
  void Toast(const char* utf8) const;

  RouteList* list_ = nullptr;  // owned by the pack
};

// Installs the route block as the tool bar's type-12 block and the chart
// screens' route panel and route list reload.
void RegisterRouteBlock();

}  // namespace UI
