#pragma once

// The coordinate editors' surroundings: the panels' root with an editing
// shelf (view 119) of 320 x 600 pixels, the user-mark file of one folder for
// the whole program (the process-wide store keeps the folder it first saw)
// and the local route file of the test's own home, Ctrl and Shift as the
// test holds them, stand-in panels for the ones that take an editor's
// place, and helpers that click views and rows through the root.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/geodesy.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "panels/coord_list.h"
#include "platform/host_window.h"
#include "platform/window_event.h"
#include "tests/panels/panel_fixture.h"
#include "layers/route_layer.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/toast.h"

namespace Velmar::test {

// A panel that takes a closing editor's place.
class StandInPanel : public uiBlock {
 public:
  explicit StandInPanel(int32_t key) : key_(key) {}
  int32_t Key() const override { return key_; }
  float Width() const override { return shelf ? shelf->frame.right - shelf->frame.left : 0; }
  float Height() const override { return 100; }

 private:
  int32_t key_;
};

// World metres of a position.
inline PointD World(double latDeg, double lonDeg) {
  PointD p;
  NavMercator().Forward(lonDeg, latDeg, p.x, p.y);
  return p;
}

class CoordEditorTest : public PanelTest {
 protected:
  static void SetUpTestSuite() {
    testdata::ScopedEnv env("PELORIN_HOME", MarkHome().path());
    MarkFolder() = InAppFolder("userdb/");
    ASSERT_TRUE(EnsureDirectory(MarkFolder(), false));
    ASSERT_TRUE(UserMarks().Open(true));
    UserMarks().Load();
  }
  static testdata::TempFolder& MarkHome() {
    static testdata::TempFolder home("pelorin-marks");
    return home;
  }
  // The user-mark file's folder in it.
  static std::string& MarkFolder() {
    static std::string folder;
    return folder;
  }

  void SetUp() override {
    PanelTest::SetUp();
    edit().Clear();
    TheChartEditTarget() = ChartEditTarget{};
    TheChartUiState() = ChartUiState{};
    PPU::ResetChartWindowFlags();
    shelf_ = new uiShelf();
    shelf_->id = 119;
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    shelf_->SetLeftAnchor(a);
    shelf_->SetTopAnchor(a);
    shelf_->SetSize(kWidth, kHeight, 0);
    root_.AddView(shelf_);
    root_.Layout();
    routePath_ = home_.path() + "/" + kLocalRouteFile;
    LocalRouteStore().Clear();
    ASSERT_TRUE(LocalRouteStore().OpenFile(routePath_));
    ChartScreens& s = TheChartScreens();
    s.makeObjectListPanel = [this] {
      log.push_back("make 11");
      return new StandInPanel(kObjectListPanel);
    };
    s.makeRoutePanel = [this] {
      log.push_back("make 12");
      return new StandInPanel(kRoutePanel);
    };
    s.reloadRouteList = [this](uiBlock& panel) { log.push_back("reload " + std::to_string(panel.Key())); };
    SetKeyStateForTesting(
        [this](uint32_t key) { return (key == VirtualKey::kControl && ctrl) || (key == VirtualKey::kShift && shift); });
  }
  void TearDown() override {
    SetKeyStateForTesting(nullptr);
    ChartScreens& s = TheChartScreens();
    s.makeObjectListPanel = nullptr;
    s.makeRoutePanel = nullptr;
    s.reloadRouteList = nullptr;
    std::set<int32_t> marks;
    {
      MutexLock lock(UserMarks().mutex);
      for (const auto& m : UserMarks().marks) marks.insert(m->id);
    }
    if (!marks.empty()) UserMarks().Delete(marks);
    LocalRouteStore().Clear();
    PanelTest::TearDown();
  }

  static PPU::EditObject& edit() { return PPU::g_editObject; }

  // Puts the editor into the editing shelf and lays the root out.
  template <class E>
  E* Open(E* editor) {
    EXPECT_TRUE(shelf_->shelfModel()->Append(editor));
    shelf_->Reload();
    root_.Layout();
    return editor;
  }
  // Takes every block out of the editing shelf and deletes it.
  void EmptyShelf() {
    const std::vector<uiBlock*> blocks = shelf_->shelfModel()->blocks;
    for (uiBlock* b : blocks) shelf_->shelfModel()->Remove(b);
    shelf_->Reload();
    for (uiBlock* b : blocks) delete b;
  }
  std::vector<int32_t> ShelfKeys() const {
    std::vector<int32_t> keys;
    for (uiBlock* b : shelf_->shelfModel()->blocks) keys.push_back(b->Key());
    return keys;
  }

  // A click at window pixels, then time for the double click to lapse.
  void ClickAt(float x, float y) {
    root_.OnMouseMove(x, y);
    root_.OnMouseDown(x, y);
    root_.OnMouseUp(x, y);
    for (int i = 0; i < 60; ++i) {
      clock_.AdvanceMs(10);
      root_.OnTimer();
    }
  }
  // Clicks the middle of a view of a pack.
  void ClickView(uiView* v) {
    ASSERT_TRUE(v);
    const RectF& f = v->frame;
    ClickAt((f.left + f.right) / 2 + v->pack()->originX, (f.top + f.bottom) / 2 + v->pack()->originY);
  }
  void ClickView(uiBlock& block, uint32_t id) { ClickView(block.pack.FindView(id)); }
  // Clicks the row of that index, which the list shows, with the keys.
  void ClickRow(UI::CCoordList& list, int32_t index, bool withCtrl = false, bool withShift = false) {
    const float rowPx = float(list.rowHeightMm) / DisplayScale();
    list.ScrollTo(std::min(list.MaxOffset(), float(index) * rowPx), true);
    const int32_t at = index - int32_t(list.firstIndex);
    ASSERT_TRUE(at >= 0 && size_t(at) < list.items.size()) << "row " << index << " not shown";
    ctrl = withCtrl;
    shift = withShift;
    ClickView(&list.items[size_t(at)]->rootGroup());
    ctrl = shift = false;
  }
  // The toast shown, after a step of the toast holder for a toast asked
  // since the last timer tick.
  std::string Toast() {
    root_.toastHolder().Step(root_);
    auto* toast = dynamic_cast<uiToast*>(root_.FindView(kUiToastId));
    return toast && toast->visibility == 0 ? ToNarrow(toast->text) : std::string();
  }
  // Empties the toast view, so that only a later toast shows text.
  void ForgetToast() {
    root_.toastHolder().Step(root_);
    if (auto* toast = dynamic_cast<uiToast*>(root_.FindView(kUiToastId))) toast->text.clear();
  }

  // Whole centimetres of world metres.
  static IntPoint Cm(const PointD& m) {
    IntPoint p;
    ToWorldInt(m.x, m.y, p.x, p.y);
    return p;
  }
  static std::vector<IntPoint> Cm(const std::vector<PointD>& points) {
    std::vector<IntPoint> out;
    for (const PointD& p : points) out.push_back(Cm(p));
    return out;
  }
  // Centimetre points as metres, as an opener fills the edited object.
  static std::vector<PointD> Metres(const std::vector<IntPoint>& points) {
    std::vector<PointD> out;
    for (const IntPoint& p : points) out.push_back(PointD(p.x / 100.0, p.y / 100.0));
    return out;
  }

  // The stored mark and route, read back from their files.
  static std::unique_ptr<UserMark> StoredMark(int32_t id) {
    UserMarkStore store(MarkFolder());
    store.Load();
    MutexLock lock(store.mutex);
    for (auto& m : store.marks) {
      if (m->id == id) return std::move(m);
    }
    return nullptr;
  }
  struct StoredRoute {
    bool found = false;
    std::vector<IntPoint> points;
    nlohmann::json props;
  };
  StoredRoute ReadRoute(const std::string& name) const {
    RouteStore reread;
    StoredRoute out;
    if (!reread.OpenFile(routePath_)) return out;
    MutexLock lock(reread.mutex);
    const auto it = reread.byName.find(name);
    if (it == reread.byName.end()) return out;
    out.found = true;
    for (const RoutePoint& p : it->second->points) out.points.push_back(Cm(PointD(p.x, p.y)));
    if (it->second->props) out.props = *it->second->props;
    return out;
  }

  uiShelf* shelf_ = nullptr;  // owned by the root
  std::string routePath_;
  std::vector<std::string> log;
  bool ctrl = false;
  bool shift = false;
};

}  // namespace Velmar::test
