#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/list.h"

namespace UI {

class RouteList;

// The rows of the route list, read from the local and the shared route
// stores at each reload (it does not watch them): "我的航线" with the local
// routes, then "共享航线" with the shared ones. UI thread only.
class RouteModel : public Velmar::uiListModel {
 public:
  struct Row {
    std::u16string text;
    bool isHeader = false;
    bool isShared = false;
  };

  explicit RouteModel(RouteList* owner) : list(owner) {}
  ~RouteModel() override;

  uint32_t Count() override { return uint32_t(rows.size()); }
  Velmar::uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t, Velmar::uiPack* pack) override { recycled.push_back(pack); }
  // Group titles 10 units high, route rows 8.
  void ItemSize(uint32_t index, float* width, float* height) override;

  // Rebuilds the rows and the selected name from the stores.
  void Reload();
  void PaintRow(Velmar::uiView* view, Velmar::Canvas* canvas, uint32_t index) const;
  // A tap on a route row reports it; a group title does nothing.
  void TapRow(uint32_t index) const;

  std::vector<Row> rows;
  RouteList* list;                        // not owned
  std::vector<Velmar::uiPack*> recycled;  // owned
  // The local store's selected route, else the shared store's (UTF-8).
  std::string selectedName;
};

// The scrolling list of routes, owning its model; "还没有航线" when empty.
class RouteList : public Velmar::uiList {
 public:
  RouteList();
  ~RouteList() override;

  RouteModel* routeModel() const { return model_; }
  // Reloads the model and then the list.
  void ReloadRoutes();

  // A route row was tapped: its name (UTF-8) and whether it is shared.
  std::function<void(const std::string& name, bool isShared)> onRouteChosen;

 private:
  RouteModel* model_;  // owned
};

}  // namespace UI
