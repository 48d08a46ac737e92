/*
 * Reads weather records from a JSON document, sorts them and shows them in a floating form, a list
 * of headings beside the details of one record. Show builds the form and its list, then ShowDetail
 * fills the right side; a row's click goes through Select, which removes the detail list before
 * ShowDetail builds the next. The views belong to the root's tree, and WeatherPanel keeps plain
 * pointers to them. Reset clears those pointers, called by Close or by the form's destructor when
 * something else destroys the form.
 */
#include "screens/info/weather_panel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "core/text_util.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "ui/measure_canvas.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_list.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;
using Forecast = WeatherPanel::Forecast;

constexpr uint32_t kPanelFill = 0xc83c3c3c;
constexpr uint32_t kTitleFill = 0xd0382030;
constexpr uint32_t kCloseHotFill = 0x800000ff;
constexpr uint32_t kListFill = 0xa0a0a0a0;
constexpr uint32_t kRowHover = 0xa0c86464;
constexpr uint32_t kRowPressed = 0xa0fa6464;
constexpr uint32_t kRowSelected = 0xc8fa3c3c;
constexpr uint32_t kLabelText = 0xffff9933;
constexpr uint32_t kValueText = 0xffffffff;
constexpr uint32_t kSeparator = 0xc8c8c8c8;
// Sizes are in units, and dividing by the root's scale gives pixels: at a scale of 0.25 a row of 5
// units is 20 pixels high.
constexpr float kPanelUnits = 100;
constexpr float kTitleUnits = 6;
constexpr float kListUnits = 30;
constexpr float kRowUnits = 5;
constexpr float kRowIndentUnits = 2;
constexpr float kCellFontUnits = 3.15f;
// The detail side has 100 - 30 = 70 units: 21 for the label and 49 for the value. The text boxes
// are one unit narrower, 20 and 48, for the inset of 0.5 on each side; change these together, or
// the measured heights no longer fit the wrapped text.
constexpr float kLabelUnits = 21;
constexpr float kLabelBoxUnits = 20;
constexpr float kValueBoxUnits = 48;
constexpr float kCellInsetUnits = 0.5f;
constexpr float kSeparatorUnits = 0.2f;

// Ties a field to its JSON member name, matched exactly as spelled, and to its detail label. An
// empty label keeps the field out of the detail list.
struct Key {
  Forecast::Field field;
  const char* key;
  const char* label;
};
// Storage order, which is also the detail order.
constexpr Key kKeys[] = {
    {Forecast::kArea, "area", ""},
    {Forecast::kPublishTime, "publishTime", "发布时间"},
    {Forecast::kPublishSource, "publishSource", "发布来源"},
    {Forecast::kForecastTime, "forecastTime", "预报时间"},
    {Forecast::kWeather, "weatherPhenomena", "天气现象"},
    {Forecast::kHighestTemperature, "temperatureHight", "最高温度"},
    {Forecast::kLowestTemperature, "temperatureLow", "最低温度"},
    {Forecast::kHighestHumidity, "humidityHight", "最高湿度"},
    {Forecast::kLowestHumidity, "humidityLow", "最低湿度"},
    {Forecast::kWindDirection, "windDirection", "风向"},
    {Forecast::kWindForce, "windPower", "风力"},
    {Forecast::kGusts, "fitfulWind", "阵风"},
    {Forecast::kWaveHeight, "waveHeight", "浪高"},
    {Forecast::kVisibility, "visibility", "能见度"},
    {Forecast::kKind, "wFlag", ""},
    {Forecast::kRemark, "remark", "备注"},
    {Forecast::kUpdateTime, "updateTime", "更新时间"},
};
// Label indexes the table by field, so the entries must stand in enum order; the count catches a
// missing entry but not two swapped ones.
static_assert(std::size(kKeys) == Forecast::kFieldCount);

std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Fill(uiView* v, Canvas* c, uint32_t word) {
  c->SetFillColor(ColorFromWord(word));
  c->DrawRect(v->frame, 0);
}

void PaintTitle(uiView* v, Canvas* c) {
  Fill(v, c, kTitleFill);
  const RectF& f = v->frame;
  c->SetFont(u"Consolas", 0.43f * (f.bottom - f.top), false, false);
  c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  const RectF band{f.left + 1 / v->RootScale(), f.top, f.right, f.bottom};
  Velmar::DrawAlignedText(c, u"天气预报", band, 0, 2, false);
}

void PaintClose(uiView* v, Canvas* c) {
  const Velmar::uiRoot* r = v->root();
  if (r && r->target == v && (r->targetState == 1 || r->targetState == 2)) Fill(v, c, kCloseHotFill);
  const RectF& f = v->frame;
  Velmar::DrawCrossInRect(c, f.left, f.top, f.right, f.bottom);
}

// A detail cell: wrapped text over a separator along its bottom edge.
void PaintCell(uiView* v, Canvas* c, const std::u16string& text, uint32_t word) {
  const float u = 1 / v->RootScale();
  const RectF& f = v->frame;
  c->SetFont(u"Consolas", kCellFontUnits * u, false, false);
  c->SetTextColor(ColorFromWord(word));
  const RectF box{f.left + kCellInsetUnits * u, f.top, f.right - kCellInsetUnits * u, f.bottom};
  c->SetTextAlign(0);
  c->SetTextVAlign(2);
  c->SetTextEllipsis(false);  // wraps at word boundaries
  c->DrawTextInRect(box.left, box.top, box.right - box.left, box.bottom - box.top, text);
  c->SetStrokeColor(ColorFromWord(kSeparator));
  c->SetStrokeWidth(kSeparatorUnits * u);
  c->DrawLine(f.left, f.bottom, f.right, f.bottom);
}

// Pixel height of a cell's text laid out in a box of that width.
float CellHeightPx(const std::u16string& text, float boxUnits, float scale) {
  // Font and wrapping must match PaintCell, or the measured height would not fit what is drawn.
  Canvas& m = Velmar::GetMeasureCanvas().canvas;
  m.SetFont(u"Consolas", kCellFontUnits / scale, false, false);
  m.SetTextEllipsis(false);
  const RectF r = m.MeasureTextInRect(0, 0, boxUnits / scale, kRowUnits / scale, text, false);
  // Two units are added to the text height, with one row as the least. At a scale of 0.5, text of
  // 14 pixels needs 14 + 4 = 18, and text of 5 gets the minimum of 10.
  return std::max(kRowUnits / scale, (r.bottom - r.top) + 2 / scale);
}

uiView* MakeCell(uint32_t cellId, std::u16string text, uint32_t word) {
  auto* cell = new uiView();
  cell->id = cellId;
  cell->OnDraw = [text = std::move(text), word](uiView* v, Canvas* c) { PaintCell(v, c, text, word); };
  return cell;
}

// Ties a slot to the edge at refFraction of the group the view stands in.
void TieToGroup(uiView* view, int slot, float ownFraction, float refFraction) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::Make(a, ownFraction, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, refFraction));
  view->SetAnchor(slot, a);
}

// Anchors a list row against the row slot the list gives it.
void AnchorRow(uiView* row) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::Make(a, 0, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0));
  row->SetLeftAnchor(a);
  row->SetTopAnchor(a);
  Velmar::uiAnchor::Make(a, 1, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 1));
  row->SetRightAnchor(a);
  row->SetBottomAnchor(a);
}

// The panel clears the global object when it goes, whoever destroys it.
class WeatherForm : public Velmar::uiForm {
 public:
  ~WeatherForm() override {
    WeatherPanel& p = TheWeatherPanel();
    // A closed form is destroyed later, when another panel may already be shown; the comparison
    // keeps the old form from resetting the new one.
    if (p.panel == this) p.Reset();
  }
};

Velmar::uiViewList* MakeList(uint32_t listId, uint32_t fill) {
  auto* list = new Velmar::uiViewList();
  list->id = listId;
  list->OnPreDraw = [fill](uiView* v, Canvas* c) { Fill(v, c, fill); };
  list->head = std::make_shared<Velmar::uiHeadTail>();
  list->tail = std::make_shared<Velmar::uiHeadTail>();
  return list;
}

}  // namespace

WeatherPanel& TheWeatherPanel() {
  static WeatherPanel panel;
  return panel;
}

const char* WeatherPanel::Label(Forecast::Field field) { return kKeys[field].label; }

bool Forecast::Read(const nlohmann::json& object) {
  // Cleared first, so a refused object leaves the record empty, with nothing from an earlier read.
  for (std::string& f : fields) f.clear();
  if (!object.is_object()) return false;
  const std::string kind = TextOf(object, "wFlag");
  if (kind != "1" && kind != "2" && kind != "3" && kind != "4") return false;
  for (const Key& k : kKeys) fields[k.field] = TextOf(object, k.key);
  return true;
}

std::string Forecast::Heading() const {
  const std::string& area = fields[kArea];
  const std::string& kind = fields[kKind];
  if (kind == "1") return area.empty() ? "广州市区" : area;
  if (kind == "2") return area.empty() ? "珠江口" : area;
  if (kind == "3") {
    const std::string& hours = fields[kForecastTime];
    // With the area "珠江口", a time of "24" gives "珠江口未来24小时"; an empty time, or one with other
    // characters in it, gives "珠江口未来天气".
    return AllDigits(hours) ? area + "未来" + hours + "小时" : area + "未来天气";
  }
  // Of the kinds Read accepts, only "4" gets here.
  return area + "危险天气";
}

int64_t WeatherPanel::ForecastHours(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // One sign is taken, and whatever follows the digits is ignored: " +48h" gives 48, "-6" gives
  // -6, and text without leading digits gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, so the value never overflows. At 922337203685477580 a further 7
    // reaches the maximum exactly, while an 8 saturates.
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

bool WeatherPanel::Before(const Forecast& a, const Forecast& b) {
  if (a[Forecast::kKind] != b[Forecast::kKind]) return a[Forecast::kKind] < b[Forecast::kKind];
  if (a[Forecast::kArea] != b[Forecast::kArea]) return a[Forecast::kArea] < b[Forecast::kArea];
  // Compared as numbers, so "6" comes before "12", which text order would reverse.
  return ForecastHours(a[Forecast::kForecastTime]) < ForecastHours(b[Forecast::kForecastTime]);
}

std::vector<Forecast> WeatherPanel::ReadForecasts(const nlohmann::json& document) {
  std::vector<Forecast> out;
  try {
    const auto data = document.is_object() ? document.find("data") : document.end();
    if (data != document.end() && data->is_array()) {
      for (const nlohmann::json& item : *data) {
        Forecast f;
        if (f.Read(item)) out.push_back(std::move(f));
      }
    }
  } catch (const std::exception&) {
    // What was read so far is shown.
  }
  // Stable, so records equal in kind, area and time keep the document's order.
  std::stable_sort(out.begin(), out.end(), &Before);
  return out;
}

void WeatherPanel::Show(Velmar::uiRoot& root, const nlohmann::json& document) {
  if (panel) return;
  forecasts = ReadForecasts(document);
  auto* form = new WeatherForm();
  form->beforePaint = [](uiView* v, Canvas* c) { Fill(v, c, kPanelFill); };
  form->OnClick = &Velmar::NoOperation<float, float>;
  form->OnDoubleClick = &Velmar::NoOperation<float, float>;
  form->OnLongPress = &Velmar::NoOperation<float, float>;
  if (!root.AddView(form)) {
    // The root did not take the form, so it is still owned here. panel is not set yet, so the
    // form's destructor leaves the object alone and the records are cleared by hand.
    delete form;
    forecasts.clear();
    return;
  }
  BuildPanel(*form);
  root.Layout();
  uiView::MakeDraggableCentered(form, kPanelUnits, kPanelUnits);
  form->clampMode = 2;
  root.Layout();
  // ShowDetail does nothing without panel, so this is set before it is called. Without records the
  // panel stays open with an empty list and selected at -1.
  panel = form;
  root.redraw = true;
  if (forecasts.empty()) return;
  selected = 0;
  ShowDetail(&root, forecasts.front());
}

void WeatherPanel::BuildPanel(Velmar::uiForm& form) {
  Velmar::uiPack& inner = form.innerPack();
  Velmar::uiGroup* g = &inner.rootGroup();
  auto* title = new uiView();
  title->id = kTitleId;
  // Slots 0 to 3 are the left, right, top and bottom edges: the title spans the group's width from
  // its top, at a fixed height.
  TieEdge(title, 0, 0, g, 0, 0);
  TieEdge(title, 1, 1, g, 1, 0);
  TieEdge(title, 2, 0, g, 0, 0);
  FixExtent(title, 3, kTitleUnits);
  title->OnDraw = &PaintTitle;
  auto* close = new uiView();
  close->id = kCloseId;
  TieEdge(close, 0, 1, g, 1, -kTitleUnits);
  FixExtent(close, 1, kTitleUnits);
  TieEdge(close, 2, 0, g, 0, 0);
  FixExtent(close, 3, kTitleUnits);
  close->OnDraw = &PaintClose;
  close->OnDoubleClick = &Velmar::NoOperation<float, float>;
  close->OnClick = [this](uiView* v, float, float) {
    if (Velmar::uiRoot* r = v->root()) Close(*r);
  };
  Velmar::uiViewList* list = MakeList(kListId, kListFill);
  TieEdge(list, 0, 0, g, 0, 0);
  FixExtent(list, 1, kListUnits);
  TieEdge(list, 2, 0, g, 0, kTitleUnits);
  TieEdge(list, 3, 1, g, 1, 0);
  for (size_t i = 0; i < forecasts.size(); ++i) {
    auto* row = new Velmar::uiTextView();
    row->text = forecasts[i].Heading();
    row->textColor = ColorFromWord(0xffffffff);
    row->hAlign = 0;
    row->textOffsetX = kRowIndentUnits;
    row->hoverColor = ColorFromWord(kRowHover);
    row->pressedColor = ColorFromWord(kRowPressed);
    AnchorRow(row);
    const int32_t index = int32_t(i);
    // The capture copies the view's own painter before OnDraw is replaced, and the wrapper calls
    // it after the fill so that the heading lies on top. selected is read at each paint, so a new
    // selection needs only a redraw.
    row->OnDraw = [this, index, paint = row->OnDraw](uiView* v, Canvas* c) {
      if (index == selected) Fill(v, c, kRowSelected);
      if (paint) paint(v, c);
    };
    // The row holds its own copy of the record, so a click does not depend on the forecasts
    // vector.
    row->OnClick = [this, index, record = forecasts[i]](uiView* v, float, float) {
      if (Velmar::uiRoot* r = v->root()) Select(*r, index, record);
    };
    list->AddItem(row, Velmar::uiLength{1, kRowUnits});
  }
  for (uiView* v : {title, close, static_cast<uiView*>(list)}) {
    if (!inner.AddView(v)) delete v;
  }
  list->Reload();
}

void WeatherPanel::ShowDetail(Velmar::uiRoot* root, const Forecast& forecast) {
  // An existing detail list is not replaced here; Select removes it first.
  if (!root || !panel || detail) return;
  Velmar::uiPack& inner = panel->innerPack();
  Velmar::uiGroup* g = &inner.rootGroup();
  Velmar::uiViewList* list = MakeList(kDetailId, kPanelFill);
  TieEdge(list, 0, 0, g, 0, kListUnits);
  TieEdge(list, 1, 1, g, 1, 0);
  TieEdge(list, 2, 0, g, 0, kTitleUnits);
  TieEdge(list, 3, 1, g, 1, 0);
  const float scale = root->scale;
  for (const Key& k : kKeys) {
    const std::string& value = forecast[k.field];
    if (value.empty() || k.label[0] == '\0') continue;
    std::u16string label = Velmar::ToWide(k.label);
    std::u16string text = Velmar::ToWide(value);
    // Both texts are measured before they are moved into the cells, and the taller one sets the
    // row's height so that neither is cut off.
    const float heightPx =
        std::max(CellHeightPx(label, kLabelBoxUnits, scale), CellHeightPx(text, kValueBoxUnits, scale));
    uiView* labelCell = MakeCell(1, std::move(label), kLabelText);
    uiView* valueCell = MakeCell(2, std::move(text), kValueText);
    TieToGroup(labelCell, 0, 0, 0);
    FixExtent(labelCell, 1, kLabelUnits);
    TieToGroup(labelCell, 2, 0, 0);
    TieToGroup(labelCell, 3, 1, 1);
    TieEdge(valueCell, 0, 0, labelCell, 1, 0);
    TieToGroup(valueCell, 1, 1, 1);
    TieToGroup(valueCell, 2, 0, 0);
    TieToGroup(valueCell, 3, 1, 1);
    Velmar::uiForm* row = Velmar::uiForm::FromViews({labelCell, valueCell});
    AnchorRow(row);
    // The 0 marks a height in pixels, as measured; the list in BuildPanel passes 1 with a height
    // in units.
    list->AddItem(row, Velmar::uiLength{0, heightPx});
  }
  if (!inner.AddView(list)) {
    delete list;
    return;
  }
  detail = list;
  list->Reload();
  root->Layout();
  root->redraw = true;
}

void WeatherPanel::Select(Velmar::uiRoot& root, int32_t index, const Forecast& forecast) {
  if (!panel) return;
  if (detail) {
    // The list of headings stays, and with it the clicked row whose closure holds the record, so
    // the forecast reference remains valid for ShowDetail.
    panel->innerPack().RemoveView(kDetailId, true);
    detail = nullptr;
    root.Layout();
  }
  selected = index;
  ShowDetail(&root, forecast);
}

void WeatherPanel::Close(Velmar::uiRoot& root) {
  if (!panel) return;
  Velmar::uiForm* form = panel;
  // Reset comes first, so the object is free for a new Show before the form is destroyed; the
  // local pointer keeps the form for the task below.
  Reset();
  // The close button belongs to the panel: it goes once its click returned.
  if (root.RemoveView(form->id, false)) {
    root.PostTask(0, [form] { Velmar::uiPack::DestroyDetached(form); });
  }
  root.Layout();
  root.redraw = true;
}

void WeatherPanel::Reset() {
  // Deletes nothing, since the views belong to the root's tree.
  panel = nullptr;
  detail = nullptr;
  selected = -1;
  forecasts.clear();
}

}  // namespace UI
