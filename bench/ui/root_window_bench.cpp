// Speed of the host window's event pump on SDL's dummy video driver: mouse
// moves through the pump into a root of 1 000 views (each hit-tests the tree
// and may repaint), reported per event; and a keystroke in a field holding
// 2 000 characters up to its painted frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/synthetic_input.h"
#include "platform/window_event.h"
#include "ui/edit_view.h"
#include "ui/root_window.h"

namespace {

using Velmar::uiRootWindow;
using Velmar::uiView;
namespace In = Velmar::SyntheticInput;

constexpr int kViews = 1000;
constexpr int kBatch = 100;

std::unique_ptr<uiRootWindow> OpenWindow() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return uiRootWindow::Open("Pelorin", 1920, 1080);
}

void Place(uiView* v, float left, float top, float width, float height) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, 0, Velmar::uiEdgeRef::Of(0u, 0), Velmar::uiLength{0, left});
  v->SetLeftAnchor(a);
  Velmar::uiAnchor::MakeWithOffset(a, 0, Velmar::uiEdgeRef::Of(0u, 0), Velmar::uiLength{0, top});
  v->SetTopAnchor(a);
  v->SetSize(width, height, 0);
}

void BM_PumpMouseMoves(benchmark::State& state) {
  auto window = OpenWindow();
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  int64_t moves = 0;
  auto* below = new uiView();  // every move lands somewhere
  uiView::FillParent(below);
  below->OnMouseMove = [&moves](uiView*, float, float) { ++moves; };
  window->root().AddView(below);
  for (int i = 0; i < kViews; ++i) {
    auto* v = new uiView();
    Place(v, float(i % 40) * 48, float(i / 40) * 43, 40, 40);
    v->OnClick = [](uiView*, float, float) {};
    v->OnMouseMove = [&moves](uiView*, float, float) { ++moves; };
    window->root().AddView(v);
  }
  window->root().Layout();
  int64_t step = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i, ++step) {
      In::MouseMove(window->window(), float(step % 1900), float((step * 7) % 1000));
    }
    for (int turn = 0; turn < 100 && moves < step; ++turn) window->PumpOnce(0);
  }
  if (moves < step) state.SkipWithError("moves were lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PumpMouseMoves)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInLongField(benchmark::State& state) {
  auto window = OpenWindow();
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  auto* edit = new Velmar::uiEditView();
  Place(edit, 100, 100, 800, 400);
  edit->multiLine = true;
  std::u16string text;
  for (int i = 0; i < 2000; ++i) text += char16_t(u'a' + i % 26);
  edit->text = text;
  edit->selectionOnBegin = 1000;
  window->root().AddView(edit);
  window->root().Layout();
  edit->BeginEdit();
  window->PumpOnce(0);
  bool add = true;
  for (auto _ : state) {
    if (add) {
      In::Text(window->window(), "x");
    } else {
      In::Key(window->window(), Velmar::VirtualKey::kBack);
    }
    add = !add;
    window->PumpOnce(0);  // handles the key and paints the frame
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeystrokeInLongField)->Unit(benchmark::kMicrosecond);

}  // namespace
