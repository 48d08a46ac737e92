// The about page over a 1920 x 1080 window: the form built with the shipped
// document read, opened and laid out, each paragraph measured at the list's
// width and placed in it, then closed (ms). The user agreement is the same
// form with other buttons.
#include <benchmark/benchmark.h>

#include <string>

#include "screens/info/about_form.h"
#include "ui/root.h"
#include "ui/view_list.h"

namespace {

using namespace Velmar;

constexpr float kWidthPx = 1920;
constexpr float kHeightPx = 1080;

uiViewList* DocumentList(UI::AboutForm& form) {
  for (uiView* v : form.innerPack().rootGroup().children()) {
    if (auto* list = dynamic_cast<uiViewList*>(v)) return list;
  }
  return nullptr;
}

void BM_AboutFormLayout1920x1080(benchmark::State& state) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, kWidthPx, kHeightPx};
  size_t rows = 0;
  for (auto _ : state) {
    auto* form = new UI::AboutForm(true, kWidthPx, kHeightPx);
    if (!root.OpenForm(form, Color(0, 0, 0, 80), false)) {
      delete form;
      return state.SkipWithError("the form did not open");
    }
    root.Layout();
    const uiViewList* list = DocumentList(*form);
    rows = list ? list->rows.size() : 0;
    if (form->styles.empty() || rows != form->styles.size() || list->items.empty()) {
      root.CloseTopForm();
      return state.SkipWithError("the document's paragraphs were not laid out");
    }
    root.CloseTopForm();
  }
  state.SetLabel(std::to_string(rows) + " paragraphs");
}
BENCHMARK(BM_AboutFormLayout1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
