// The coordinate editors drawn headless in the editing shelf by day and by
// night, with checked and hovered rows and the latitude field being edited,
// held against reference pictures in tests/panels/data (see
// tests/support/image_compare.h for the tolerance and how to accept a new
// picture).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "panels/bk_coor.h"
#include "panels/bk_route_coor.h"
#include "tests/panels/coord_editor_fixture.h"
#include "ui/edit_field.h"
#include "ui/edit_host.h"

namespace Velmar::test {
namespace {

// A host without a window, so that an edit field can lie over a view.
class PictureHost : public uiEditHost {
 public:
  float HostDisplayScale() const override { return 1; }
  void BeginTextInput(const RectF&) override {}
  void EndTextInput() override {}
  std::string ClipboardText() override { return ""; }
  void SetClipboardText(const std::string&) override {}
  bool IsKeyDown(uint32_t) const override { return false; }
};

class CoordEditorPicture : public CoordEditorTest {
 protected:
  void SetUp() override {
    CoordEditorTest::SetUp();
    RegisterHostWindow(&root_, &host_);
    // A shelf tall enough for editors of 100 units.
    root_.rootGroup().frame = RectF{0, 0, kWidth, 1000};
    shelf_->SetSize(kWidth, 1000, 0);
    root_.Layout();
  }
  void TearDown() override {
    DestroyNativeEdit(&root_);
    UnregisterHostWindow(&root_);
    CoordEditorTest::TearDown();
  }
  // Six points on the chart's edited object, rows 1 and 2 checked, row 3
  // under the pointer, point 1 in the fields with the latitude being edited.
  void Prepare(CoordinateEditorPanel* editor, UI::CCoordList& list, uiEditView* lat) {
    edit().enabled = true;
    edit().kind = PPU::kEditKindLine;
    for (int i = 0; i < 6; ++i) edit().points.push_back(World(38.95 + 0.004 * i, -76.45 - 0.003 * i));
    Open(editor);
    list.Reload();
    root_.Layout();
    edit().selectedIndices = {1, 2};
    editor->SelectPoint(1);
    root_.target = &list.items[3]->rootGroup();
    root_.targetState = 1;
    lat->BeginEdit();
    ASSERT_TRUE(lat->IsEditing());
    GetNativeEdit(&root_, false, false)->SetSelection(2, 2);
  }
  void Hold(const std::string& name) {
    for (int scheme : {0, 2}) {
      const char* schemeName = scheme == 0 ? "day" : "night";
      SCOPED_TRACE(schemeName);
      UI::SetColorScheme(scheme);
      Image image;
      ASSERT_TRUE(image.Create(int32_t(kWidth), 510));
      Canvas canvas;
      ASSERT_TRUE(canvas.BeginImage(image));
      canvas.BeginDraw();
      canvas.Clear(Color(30, 30, 30));
      root_.Draw(&canvas);
      GetNativeEdit(&root_, false, false)->Draw(&canvas);
      canvas.EndDraw();
      testdata::ExpectMatchesReferenceIn(image, "tests/panels/data", name + "_" + schemeName);
    }
    root_.target = nullptr;
    root_.targetState = 0;
  }

  PictureHost host_;
};

TEST_F(CoordEditorPicture, MarkEditor) {
  auto* editor = new UI::BkCoor();
  Prepare(editor, *editor->list(), editor->latField());
  Hold("mark_editor");
}

TEST_F(CoordEditorPicture, RouteEditor) {
  edit().pointAttributes() = nlohmann::json::array({nullptr, {{"maxv", 12.5}, {"xte", 30}, {"tgname", "入口"}}});
  auto* editor = new UI::BkRouteCoor();
  Prepare(editor, *editor->list(), editor->field(UI::BkRouteCoor::kLatId));
  Hold("route_editor");
}

}  // namespace
}  // namespace Velmar::test
