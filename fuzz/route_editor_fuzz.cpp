// The route-waypoint editor over arbitrary per-waypoint attributes and typed
// field texts: the first line is the JSON text of the attributes (null when
// it does not parse); then a waypoint count, the five field texts and pairs
// of bytes, each one step (check a waypoint, show one in the fields, Modify,
// Delete). Saves go to a local route file of a temporary folder. Nothing may
// throw, and after every step the attributes still reach every waypoint
// they reached before.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/chart_object_editing.h"
#include "core/text_util.h"
#include "fuzz/fuzz_bytes.h"
#include "layers/edit_object.h"
#include "nav/route_store.h"
#include "panels/bk_route_coor.h"
#include "tests/support/temp_folder.h"
#include "ui/edit_view.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool OpenStore() {
  // The run's route file in a folder of its own, removed at exit.
  static Velmar::testdata::TempFolder folder("pelorin-fuzz-route");
  static const bool ready = [] {
    Velmar::RouteStore& store = Velmar::LocalRouteStore();
    return !folder.path().empty() && store.OpenFile(folder.File("localRoute.lst")) && store.CreateRoute("r") >= 0;
  }();
  return ready;
}

void Step(UI::BkRouteCoor& editor, uint8_t op, uint8_t arg) {
  PPU::EditObject& edit = PPU::g_editObject;
  const size_t before = edit.pointAttributes().is_array() ? edit.pointAttributes().size() : 0;
  switch (op % 4) {
    case 0:
      if (!edit.selectedIndices.erase(arg % 10)) edit.selectedIndices.insert(arg % 10);
      break;
    case 1:
      editor.SelectPoint(int32_t(arg % 10) - 1);
      Check(!edit.pointAttributes().is_array() || edit.pointAttributes().size() >= before);
      break;
    case 2: editor.OnModify(); break;
    default: editor.OnDelete(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!OpenStore()) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view text = input.substr(0, newline);
  const size_t rest = newline == std::string_view::npos ? size : newline + 1;
  Velmar::fuzzing::Bytes in{data + rest, size - rest};

  Velmar::TheChartEditTarget() = Velmar::ChartEditTarget{1, "r"};
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = PPU::kEditKindLine;
  edit.enabled = true;
  const int count = in.Take<uint8_t>() % 9;
  for (int i = 0; i < count; ++i) edit.points.push_back(Velmar::PointD(1000.0 * i, -500.0 * i));
  edit.pointAttributes() = nlohmann::json::parse(text, nullptr, false);
  if (edit.pointAttributes().is_discarded()) edit.pointAttributes() = nullptr;

  auto* editor = new UI::BkRouteCoor();
  for (uint32_t id : {UI::BkRouteCoor::kLatId, UI::BkRouteCoor::kLonId, UI::BkRouteCoor::kNameId,
                      UI::BkRouteCoor::kXtdId, UI::BkRouteCoor::kSpeedId}) {
    editor->field(id)->SetText(Velmar::ToWide(in.Text(24)));
  }
  while (in.n >= 2) {
    const uint8_t op = in.Take<uint8_t>();
    Step(*editor, op, in.Take<uint8_t>());
  }
  delete editor;
  return 0;
}
