// Draws chart labels headless through the label painter (Pango) and holds
// them against tests/s52/data/chart_labels.png: de-cluttered, haloed, wrapped
// and Chinese labels (see image_compare.h for the tolerance and for how to
// accept a new picture).

#include "chart/label_target.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/vec_file.h"
#include "core/label_declutter.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/image.h"
#include "s52/inst.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "tests/chart/draw_test_support.h"
#include "tests/support/image_compare.h"

namespace Velmar {
namespace {

using namespace testdata;

TEST(ChartLabelsTest, DeclutteredHaloedWrappedAndChineseLabelsMatchTheReference) {
  // The size, the positions and the styles below all shape the picture, so changing one calls for
  // a new reference image.
  constexpr int kWidth = 360, kHeight = 220;
  const char* names[] = {"Harbour", "Beacon", "Wreck", "Anchorage area for vessels waiting for a pilot", "港口灯塔"};
  CellWriter w(PlainCellOptions());
  const int32_t group = w.AddGroup(17, 1);
  for (const char* name : names) {
    CellWriter::Feature f;
    f.attributes = {{kObjnam, name}};
    w.AddFeature(group, std::move(f));
  }
  CellFiles files;
  VECFile cell;
  ASSERT_TRUE(files.Open(w, cell));
  std::map<std::string, int32_t> offsets;
  // AddTextItem takes a feature's offset in the cell, which is known only once the file is
  // written. Reading each record back links the offset to its name; the at() calls below throw if
  // a name did not survive the round trip byte for byte.
  for (const FeatureRef& ref : GroupFeatures(cell, 0)) {
    ASSERT_TRUE(cell.ReadFeature(ref.featureOffset, g_cellRecords.feature));
    std::string name;
    g_cellRecords.feature.GetText(kObjnam, name);
    offsets[name] = int32_t(ref.featureOffset);
  }

  ColorSet colours;
  colours.SetNames({"CHBLK", "CHWHT", "CHMGD", "CHRED"});
  // The rows follow the order of the names above, and the instructions refer to them by index:
  // colour 3 is CHRED, 2 is CHMGD and haloColour 1 is CHWHT.
  ASSERT_TRUE(colours.AddTable(0, {Color(7, 7, 7), Color(255, 255, 255), Color(197, 69, 195), Color(241, 84, 105)}));
  S57Dictionary dictionary;
  FillDrawDictionary(dictionary);
  DisplaySettings settings;
  S57DrawC pass;
  pass.UseDictionary(&dictionary);
  pass.UseSettings(&settings);
  pass.cell = &cell;
  RenderRect = RectI{0, 0, kWidth, kHeight};

  // The variants are copies of this one, so they all show OBJNAM. They are handed over by address
  // and stay in scope until the pass has drawn and been reset.
  InstTX plain;
  plain.text = "OBJNAM";
  InstTX haloed = plain;
  haloed.bodySize = 14;
  haloed.fontStyle = 1;
  haloed.colour = 3;
  haloed.halo = 1;
  haloed.haloColour = 1;
  InstTX wrapped = plain;
  wrapped.wrap = 1;
  wrapped.fontStyle = 2;
  InstTX chinese = plain;
  chinese.colour = 2;
  chinese.bodySize = 12;
  chinese.hjust = 1;
  // Collected in this order, placed from the last: the second Harbour sits
  // too near the first, and Beacon moves one line down.
  pass.AddTextItem(20, 20, offsets.at("Beacon"), &plain, false, 1);
  pass.AddTextItem(40, 24, offsets.at("Harbour"), &plain, false, 1);
  pass.AddTextItem(20, 20, offsets.at("Harbour"), &plain, false, 1);
  pass.AddTextItem(200, 30, offsets.at("Wreck"), &haloed, false, 1);
  pass.AddTextItem(20, 100, offsets.at(names[3]), &wrapped, false, 1);
  pass.AddTextItem(290, 182, offsets.at("港口灯塔"), &chinese, false, 1);

  Image image;
  ASSERT_TRUE(image.Create(kWidth, kHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  // The opaque, tinted background lets the white halo stand out.
  canvas.Clear(Color(170, 200, 230, 255));
  LabelPainter painter;
  painter.Bind(&canvas);
  LabelPainterTarget target(painter);
  LabelDeclutter declutter;
  pass.DrawTexts(target, declutter, colours.Table(0));
  canvas.EndDraw();
  pass.Reset();

  // Six items were collected and the crowded Harbour is dropped, which leaves five. Beacon counts,
  // since it is moved and not dropped.
  EXPECT_EQ(declutter.count, 5);
  ExpectMatchesReference(image, "chart_labels");
}

}  // namespace
}  // namespace Velmar
