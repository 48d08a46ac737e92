/*
 * Edits the waypoints of a local route through a global edit object. Selecting a row copies a
 * waypoint into the fields; adding and inserting only switch the edit mode, while changing and
 * deleting build new lists of points and attributes and pass them to Save. Save writes to the
 * route store first and changes the edit object's lists only on success. The attributes are a JSON
 * array that runs parallel to the points. Dragging of objects is switched off while the block
 * exists; closing it puts the route panel in its place and deletes it.
 */
#include "panels/bk_route_coor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/chart_object_editing.h"
#include "app/chart_ui_state.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "layers/edit_object.h"
#include "layers/route_layer.h"
#include "nav/route_store.h"
#include "panels/block_layout.h"
#include "panels/coord_editor_parts.h"
#include "panels/coord_list.h"
#include "panels/info_block.h"
#include "s52/canvas.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"

namespace UI {
namespace {

using Json = nlohmann::json;
using Velmar::Canvas;
using Velmar::PointD;
using Velmar::RectF;

constexpr Velmar::Color kWhite = ColorFromWord(0xE8FFFFFF);
constexpr Velmar::Color kLabelText = ColorFromWord(0xC8C8C8C8);
// The height of the stack: five rows of 6 mm (name, LAT, LON, XTD and the button below) and four
// gaps of 1 mm make 34.
constexpr float kStackMm = 34;
constexpr float kFieldFontShare = 0.6f;

PPU::EditObject& Edit() { return PPU::g_editObject; }

// A point object is complete with its first point, so Add and Insert then do nothing.
bool PointObjectComplete() { return Edit().kind == PPU::kEditKindPoint && !Edit().points.empty(); }

// Gives -1 for no check as well as for several, since the fields can describe only one waypoint.
int32_t SingleCheck() { return Edit().selectedIndices.size() == 1 ? *Edit().selectedIndices.begin() : -1; }

std::u16string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return Velmar::ToWide(text);
}

// The leading decimal number of a field's text; an empty text or one that
// starts with no number reads as 0.
double FieldNumber(const std::u16string& text) {
  const std::string narrow = Velmar::ToNarrow(text);
  return narrow.empty() ? 0.0 : std::strtod(narrow.c_str(), nullptr);
}

// The element of waypoint i; null for one the array does not reach, or an
// attribute value that is no array.
Json ElementAt(const Json& attributes, size_t i) {
  return attributes.is_array() && i < attributes.size() ? attributes[i] : Json();
}

}  // namespace

// Each key is read for itself: one that is missing or has another type, such as a text under
// "xte", leaves that member at its default and does not affect the others.
WaypointAttributes ReadWaypointAttributes(const Json& element) {
  WaypointAttributes a;
  if (!element.is_object()) return a;
  if (const auto it = element.find("tgname"); it != element.end() && it->is_string()) {
    a.name = it->get<std::string>();
  }
  if (const auto it = element.find("xte"); it != element.end() && it->is_number()) a.xte = it->get<double>();
  if (const auto it = element.find("maxv"); it != element.end() && it->is_number()) a.maxv = it->get<double>();
  return a;
}

BkRouteCoor::BkRouteCoor() {
  // The destructor reverses this flag and the dragging switch, so both last as long as the block.
  Velmar::RouteEditorOpen = true;
  SetObjectsDraggable(false);
  pack.rootGroup().OnDraw = &PaintEditorBackground;
  Build();
}

BkRouteCoor::~BkRouteCoor() {
  SetObjectsDraggable(true);
  Velmar::RouteEditorOpen = false;
  // The edit object is global and outlives the block, so it is emptied here.
  Edit().Clear();
  onClose = nullptr;
}

float BkRouteCoor::Width() const { return EditorWidthPx(*this); }
float BkRouteCoor::Height() const { return EditorHeightPx(*this); }

Velmar::uiEditView* BkRouteCoor::field(uint32_t id) const {
  switch (id) {
    case kLatId: return lat_;
    case kLonId: return lon_;
    case kNameId: return name_;
    case kXtdId: return xtd_;
    case kSpeedId: return speed_;
    default: return nullptr;
  }
}

void BkRouteCoor::Build() {
  AddBlockTitle(pack, u"坐标编辑", [this] { OnClose(); });

  const EditorButtonLook look{kWhite, nullptr};
  AddEditorButtonRow(pack,
                     {{kAddId, u"添加", 0, 0.32f, [this] { Add(); }},
                      {kInsertId, u"插入", 0.32f, 0.68f, [this] { Insert(); }},
                      {kDeleteId, u"删除", 0.68f, 1, [this] { OnDelete(); }}},
                     look);
  BuildFields();

  TextView* modify = MakeEditorButton(kModifyId, u"修改", 0.5f, look, [this] { OnModify(); });
  PlaceView(modify, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(kXtdLabelId, 1, 0, 1), FixedMm(6));
  pack.AddView(modify);

  // The list takes the room between the button row and the field stack and ends 1 mm above the
  // name label.
  list_ = AddEditorList(pack, kListId, kAddId, EdgeOf(kNameLabelId, 0, 1, -1),
                        [this](int32_t index) { OnRowSelected(index); });
}

// The fixed stack of labels and fields above the block's bottom edge.
void BkRouteCoor::BuildFields() {
  auto label = [this](uint32_t id, const char16_t* text, const Velmar::uiAnchor& left, const Velmar::uiAnchor& right,
                      const Velmar::uiAnchor& top) {
    TextView* l = MakeEditorLabel(id, text, kLabelText);
    PlaceView(l, left, right, top, FixedMm(6));
    pack.AddView(l);
  };
  auto field = [this](uint32_t id, const Velmar::uiAnchor& left, const Velmar::uiAnchor& right, uint32_t topOf) {
    Velmar::uiEditView* f = MakeEditorField(id);
    // A field takes its top from its label, which keeps the pair in one row.
    PlaceView(f, left, right, EdgeOf(topOf, 0), FixedMm(6));
    f->OnDraw = &BkRouteCoor::PaintField;
    pack.AddView(f);
    return f;
  };
  // Only this label is tied to the block's bottom edge; the rows below hang on it through their
  // anchors, so moving it moves the whole stack.
  label(kNameLabelId, u"TG", EdgeOf(0, 0, 0, 2), FixedMm(6), EdgeOf(0, 1, 0, -kStackMm));
  name_ = field(kNameId, EdgeOf(kNameLabelId, 1), EdgeOf(0, 1, 1, -2), kNameLabelId);
  label(kLatLabelId, u"LAT", EdgeOf(kNameLabelId, 0), FixedMm(6), EdgeOf(kNameLabelId, 1, 0, 1));
  lat_ = field(kLatId, EdgeOf(kLatLabelId, 1), EdgeOf(kNameId, 1, 1), kLatLabelId);
  label(kLonLabelId, u"LON", EdgeOf(kLatLabelId, 0), EdgeOf(kLatLabelId, 1, 1), EdgeOf(kLatLabelId, 1, 0, 1));
  lon_ = field(kLonId, EdgeOf(kLonLabelId, 1), EdgeOf(kLatId, 1, 1), kLonLabelId);
  label(kXtdLabelId, u"XTD", EdgeOf(kNameLabelId, 0), FixedMm(6), EdgeOf(kLonLabelId, 1, 0, 1));
  xtd_ = field(kXtdId, EdgeOf(kXtdLabelId, 1), FixedMm(20), kXtdLabelId);
  label(kSpeedLabelId, u"限速", EdgeOf(kXtdId, 1), FixedMm(6), EdgeOf(kXtdLabelId, 0));
  speed_ = field(kSpeedId, EdgeOf(kSpeedLabelId, 1, 0, 1), EdgeOf(kLatId, 1, 1), kSpeedLabelId);
  xtd_->digitsOnly = true;
  speed_->digitsOnly = true;
}

void BkRouteCoor::ResetSelection() {
  list_->coordModel().anchor = -1;
  list_->Reload();
}

void BkRouteCoor::SelectPoint(int32_t index) {
  // If the point cannot be shown, the name, speed and XTD fields keep their contents. Past this
  // line index must not be negative: as a size_t, -1 would let the loop below grow the array
  // without end.
  if (!ShowEditedPoint(index, *lon_, *lat_)) return;
  // A short array grows with null elements up to the waypoint; anything
  // but an array (or null) is left as it is and reads as missing.
  Json& attributes = Edit().pointAttributes();
  // With one element present and index 3, the loop adds three nulls and the array ends at size 4.
  if (attributes.is_null()) attributes = Json::array();
  if (attributes.is_array()) {
    while (attributes.size() <= size_t(index)) attributes.push_back(nullptr);
  }
  const WaypointAttributes a = ReadWaypointAttributes(ElementAt(attributes, size_t(index)));
  name_->SetText(Velmar::ToWide(a.name));
  speed_->SetText(OneDecimal(a.maxv));
  xtd_->SetText(OneDecimal(a.xte));
}

void BkRouteCoor::OnRowSelected(int32_t index) { SelectEditorRow(*this, index); }

void BkRouteCoor::Add() {
  if (PointObjectComplete()) return;
  // Only the mode changes here; no point is added and nothing is saved.
  if (Edit().enabled) Edit().mode = PPU::kEditModeAppend;
}

void BkRouteCoor::Insert() {
  // Unlike Add, this needs exactly one checked waypoint, so that the place is unambiguous.
  if (PointObjectComplete() || Edit().selectedIndices.size() != 1) return;
  if (Edit().enabled) Edit().mode = PPU::kEditModeInsert;
}

bool BkRouteCoor::Save(const std::vector<PointD>& pointsM, Json& attributes) {
  // Saved under the route being edited, which need not be the selected one.
  const std::string& name = Velmar::TheChartEditTarget().routeName;
  // The store comes first: on failure the edit object keeps its points and attributes, and the
  // caller can put its checks back. Points are in metres here and in centimetres in the store.
  if (!Velmar::LocalRouteStore().SaveRoute(name, ToCentimetres(pointsM), attributes)) {
    ToastFrom(*this, kSaveFailedText);
    return false;
  }
  PPU::EditObject& edit = Edit();
  edit.points = pointsM;
  // Moves the caller's array away, so after a successful save the caller must not read it again.
  edit.pointAttributes() = std::move(attributes);
  // Rows may have been removed, so the anchor is dropped before the list is rebuilt.
  list_->coordModel().anchor = -1;
  list_->Reload();
  InvalidateMainChart();
  return true;
}

void BkRouteCoor::OnDelete() {
  PPU::EditObject& edit = Edit();
  if (edit.selectedIndices.empty()) return;
  std::vector<PointD> kept;
  // Both lists are rebuilt in one loop so that element i still belongs to point i: with four
  // points and checks on 1 and 2, points 0 and 3 remain with two elements.
  Json attributes = Json::array();
  for (size_t i = 0; i < edit.points.size(); ++i) {
    if (edit.selectedIndices.count(int32_t(i))) continue;
    kept.push_back(edit.points[i]);
    const Json old = ElementAt(edit.pointAttributes(), i);
    const WaypointAttributes a = ReadWaypointAttributes(old);
    // Only three keys are carried over. maxv and xte fall back to 0, and tgname is left out if it
    // was no text. The numbers are copied as JSON values, so an integer stays an integer.
    Json element = {{"maxv", 0}, {"xte", 0}};
    if (old.is_object()) {
      if (old.contains("maxv") && old["maxv"].is_number()) element["maxv"] = old["maxv"];
      if (old.contains("xte") && old["xte"].is_number()) element["xte"] = old["xte"];
      if (old.contains("tgname") && old["tgname"].is_string()) element["tgname"] = a.name;
    }
    attributes.push_back(std::move(element));
  }
  // The checks are removed before Save reloads the list, because the old indices would then mark
  // other waypoints or none; a failed save puts them back. A moved-from set has no specified
  // contents, hence the clear.
  const std::set<int32_t> checks = std::move(edit.selectedIndices);
  edit.selectedIndices.clear();
  if (!Save(kept, attributes)) edit.selectedIndices = checks;
}

void BkRouteCoor::OnModify() {
  PPU::EditObject& edit = Edit();
  const int32_t n = SingleCheck();
  if (!edit.enabled || n < 0 || size_t(n) >= edit.points.size()) return;
  PointD typed;
  std::string_view refusal;
  // An empty field counts as 0 and still has to pass the range check below.
  const double speedKn = FieldNumber(speed_->text);
  const double xtdM = FieldNumber(xtd_->text);
  if (!ParseTypedPoint(lon_->text, lat_->text, typed, refusal)) {
    ToastFrom(*this, refusal);
    return;
  }
  // The first value out of range ends the change with that range's own message, cross-track before
  // speed. Nothing has been altered up to here.
  for (const auto& [value, range] :
       {std::pair{xtdM, &Velmar::Ranges::kCrossTrackM}, std::pair{speedKn, &Velmar::Ranges::kWaypointSpeedKn}}) {
    if (!range->Holds(value)) {
      ToastFrom(*this, range->refusal);
      return;
    }
  }
  // The library turns a list of pairs that start with a string into an object. It replaces the old
  // element whole, so other keys of this waypoint are not kept.
  Json element = {{"maxv", speedKn}, {"xte", xtdM}, {"tgname", Velmar::ToNarrow(name_->text)}};
  // A copy, so that a failed save leaves the edited points as they were.
  std::vector<PointD> points = edit.points;
  points[size_t(n)] = typed;
  Json attributes = Json::array();
  for (size_t i = 0; i < points.size(); ++i) {
    // The new array gets exactly one element per point: the other waypoints keep theirs unchanged,
    // and those the old array did not reach become null.
    attributes.push_back(i == size_t(n) ? element : ElementAt(edit.pointAttributes(), i));
  }
  Save(points, attributes);
}

void BkRouteCoor::OnClose() {
  if (!InShownShelf(*this)) return;
  Edit().Clear();
  // Fetched before the block deletes itself, since shelf is one of its members.
  Velmar::uiRoot* root = shelf->root();
  Velmar::ChartScreens& screens = Velmar::TheChartScreens();
  // The route panel takes the block's place in the shelf before the block deletes itself; after
  // that no member may be used.
  Velmar::uiBlock* panel = ReplaceEditorInShelf(*this, Velmar::kRoutePanel, screens.makeRoutePanel);
  delete this;
  // Only the route panel, the route store and the root from here on.
  if (panel && screens.reloadRouteList) screens.reloadRouteList(*panel);
  Velmar::RouteStore& local = Velmar::LocalRouteStore();
  // Shows the selected local route again; with none selected, the toast tells the user so.
  if (!local.GetSelectedName().empty()) {
    local.ShowSelected();
  } else {
    root->ShowToast("还没有选择航线");
  }
  root->Layout();
  root->redraw = true;
}

void BkRouteCoor::PaintField(Velmar::uiView* view, Canvas* canvas) {
  auto* field = static_cast<Velmar::uiEditView*>(view);
  const RectF& f = view->frame;
  const float h = f.bottom - f.top;
  // The size below follows the frame on each paint, so a field 30 px high gets a font of 18 px; a
  // frame without area is skipped.
  if (f.right <= f.left || h <= 0) return;
  // The native field takes the same size when it lies over this one.
  field->fontSizeMm = kFieldFontShare * h * view->RootScale();
  PaintEditorField(*field, canvas, kFieldFontShare * h, kWhite);
}

}  // namespace UI
