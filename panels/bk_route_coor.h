#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/chart_screens.h"
#include "core/geo_types.h"

namespace Velmar {
class Canvas;
class uiEditView;
class uiView;
}  // namespace Velmar

namespace UI {

class CCoordList;

// The route-waypoint editor of the editing shelf (type 13): the edited local
// route's waypoints as a list, and for the checked waypoint its typed
// position, name ("TG"), cross-track limit ("XTD") and speed limit. Each
// change is saved to the local route file under the edited route's name
// first and only then copied into the edited object. While it exists the
// route layer labels every leg. Its pack owns its views; a shelf owns the
// block. UI thread only.
class BkRouteCoor : public Velmar::CoordinateEditorPanel {
 public:
  // View ids inside the block.
  static constexpr uint32_t kAddId = 1, kInsertId = 2, kDeleteId = 3, kListId = 4, kLatId = 5, kLonId = 6,
                            kLatLabelId = 7, kLonLabelId = 8, kModifyId = 9, kNameId = 11, kXtdId = 12, kSpeedId = 13,
                            kNameLabelId = 14, kXtdLabelId = 15, kSpeedLabelId = 16;

  BkRouteCoor();
  // Makes objects draggable again, ends the leg labels and clears the
  // edited object.
  ~BkRouteCoor() override;

  int32_t Key() const override { return Velmar::kRouteEditorPanel; }
  float Width() const override;
  float Height() const override;

  void ResetSelection() override;
  // Shows the waypoint of that index in the five fields; nothing for an
  // index outside the waypoints.
  void SelectPoint(int32_t index) override;

  void Add();
  void Insert();
  void OnDelete();
  void OnModify();
  void OnClose();
  void OnRowSelected(int32_t index);

  CCoordList* list() const { return list_; }
  Velmar::uiEditView* field(uint32_t id) const;

 private:
  void Build();
  void BuildFields();
  // Saves the waypoints and attribute array under the edited route's name;
  // on success copies them into the edited object and shows them. False,
  // toasting, on failure.
  bool Save(const std::vector<Velmar::PointD>& pointsM, nlohmann::json& attributes);
  static void PaintField(Velmar::uiView* view, Velmar::Canvas* canvas);

  CCoordList* list_ = nullptr;  // owned by the pack
  Velmar::uiEditView* lat_ = nullptr;
  Velmar::uiEditView* lon_ = nullptr;
  Velmar::uiEditView* name_ = nullptr;
  Velmar::uiEditView* xtd_ = nullptr;
  Velmar::uiEditView* speed_ = nullptr;
};

// The name, cross-track limit and speed limit of a waypoint's attribute
// element: what is not there, or is of another kind, reads as empty or 0.
struct WaypointAttributes {
  std::string name;
  double xte = 0;
  double maxv = 0;
};
WaypointAttributes ReadWaypointAttributes(const nlohmann::json& element);

}  // namespace UI
