// The port list built over a fake tty class tree of 512 serial devices (the
// enumeration runs each time the list opens), and one paint of the
// position-source status row, blinking, with a fresh own-ship fix.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/serial_port.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/ship_status_icon.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/text_list.h"
#include "ui/root.h"
#include "ui/trans_shelf.h"

namespace {

using namespace Velmar;
namespace fs = std::filesystem;

constexpr int kTtys = 512;

// ttyS0.., ttyUSB0.. and ttyACM0.. (COM1..96), the rest without a number,
// each with its device link, in a temporary folder.
std::string FakeTtyTree(const testdata::TempFolder& folder) {
  const std::string root = folder.path();
  for (int i = 0; i < kTtys; ++i) {
    const char* kind = i % 3 == 0 ? "ttyS" : i % 3 == 1 ? "ttyUSB" : "ttyACM";
    const std::string name = kind + std::to_string(i / 3);
    fs::create_directories(fs::path(root) / "devices" / name);
    fs::create_directories(fs::path(root) / "class/tty" / name);
    fs::create_directory_symlink("../../../devices/" + name, fs::path(root) / "class/tty" / name / "device");
  }
  return root;
}

void BM_PortListOf512Ttys(benchmark::State& state) {
  const testdata::TempFolder folder("pelorin-bench-tty");
  const std::string root = FakeTtyTree(folder);
  SetTtyClassRoot(root + "/class/tty");
  std::vector<SerialPortInfo> ports;
  EnumerateComPorts(ports);
  uiEditView field;
  for (auto _ : state) {
    UI::EnumComForm list(&field);
    benchmark::DoNotOptimize(list.list);
  }
  SetTtyClassRoot("");
  state.SetLabel(std::to_string(ports.size()) + " ports listed");
}
BENCHMARK(BM_PortListOf512Ttys)->Unit(benchmark::kMicrosecond);

void BM_StatusRowPaint(benchmark::State& state) {
  UI::SetColorScheme(0);
  {
    g_ownShip.state = OwnShip::kFromGps;
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.UpdatePositionNow(true, -76470000, 38975000, NavMercator());
  }
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 250, 400};
  auto* column = new UI::TransShelf();
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
  column->SetLeftAnchor(a);
  column->SetTopAnchor(a);
  column->SetSize(250, 400, 0);
  root.AddView(column);
  auto* row = new UI::ShipStatusIcon();
  row->connected = false;
  row->sourceText = "WIFI";
  column->shelfModel()->Append(row);
  column->Reload();
  root.Layout();
  Image image;
  image.Create(250, 400);
  Canvas canvas;
  canvas.BeginImage(image);
  uiView& view = row->pack.rootGroup();
  for (auto _ : state) {
    canvas.BeginDraw();
    row->Paint(&view, &canvas);
    canvas.EndDraw();
  }
}
BENCHMARK(BM_StatusRowPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
