#pragma once

#include <cstdint>
#include <vector>

#include "app/chart_screens.h"
#include "core/geo_types.h"

namespace Velmar {
class Canvas;
class uiEditView;
class uiView;
}  // namespace Velmar

namespace UI {

class CCoordList;

// The mark-coordinate editor of the editing shelf (type 14): the edited
// mark's points as a list, the typed latitude and longitude of the checked
// point, and the buttons that put the chart into adding or inserting points,
// delete the checked points or move the checked point to the typed
// position. Each change is stored in the user-mark file first and only then
// copied into the edited object. Its pack owns its views; a shelf owns the
// block. UI thread only.
class BkCoor : public Velmar::CoordinateEditorPanel {
 public:
  // View ids inside the block.
  static constexpr uint32_t kAddId = 1, kInsertId = 2, kDeleteId = 3, kListId = 4, kLatId = 5, kLonId = 6,
                            kLatLabelId = 7, kLonLabelId = 8, kModifyId = 9, kSpacerId = 10;

  BkCoor();
  // Makes objects draggable again and clears the edited object.
  ~BkCoor() override;

  int32_t Key() const override { return Velmar::kMarkEditorPanel; }
  float Width() const override;
  float Height() const override;

  void ResetSelection() override;
  // Shows the point of that index in the fields; nothing for an index
  // outside the points.
  void SelectPoint(int32_t index) override;

  void Add();
  void Insert();
  void Delete();
  void Modify();
  void Close();
  void OnRowSelected(int32_t index);

  CCoordList* list() const { return list_; }
  Velmar::uiEditView* latField() const { return lat_; }
  Velmar::uiEditView* lonField() const { return lon_; }

  int32_t closeValue = -1;

 private:
  void Build();
  // Stores the points (world metres) under the mark; on success copies them
  // into the edited object and shows them. False, toasting, on failure.
  bool Store(const std::vector<Velmar::PointD>& pointsM);
  static void PaintField(Velmar::uiView* view, Velmar::Canvas* canvas);

  CCoordList* list_ = nullptr;         // owned by the pack
  Velmar::uiEditView* lat_ = nullptr;  // owned by the pack
  Velmar::uiEditView* lon_ = nullptr;  // owned by the pack
};

}  // namespace UI
