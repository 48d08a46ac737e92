// The settings root page built from the settings record, and one
// save-and-apply of the panel form rebuilding a six-panel column of real
// information blocks (microseconds). No settings store is open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/main_chart_window.h"
#include "app/panel_setting.h"
#include "panels/info_block_factory.h"
#include "screens/settings/function_form.h"
#include "screens/settings/settings_pages.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/trans_shelf.h"

namespace {

using namespace Velmar;

// A column over a real shelf, as the main window keeps it.
class ShelfColumn : public PanelColumn {
 public:
  explicit ShelfColumn(uiShelf& shelf) : shelf_(shelf) {}
  void AppendBlock(int32_t type) override { UI::AddInfoBlock(&shelf_, type); }
  void RemoveAllBlocks() override {
    // Out of the shelf first: its reload gives back the shown blocks' packs.
    uiShelfModel* model = shelf_.shelfModel();
    std::vector<std::unique_ptr<uiBlock>> removed;
    while (!model->blocks.empty()) {
      uiBlock* block = model->blocks.back();
      model->Remove(block);
      removed.emplace_back(block);
    }
    shelf_.Reload();
  }
  std::vector<int32_t> BlockTypes() const override { return {}; }

 private:
  uiShelf& shelf_;
};

void BM_BuildRootPage(benchmark::State& state) {
  for (auto _ : state) {
    delete UI::MakeSettingsRootPage();
  }
  state.SetLabel("us");
}
BENCHMARK(BM_BuildRootPage)->Unit(benchmark::kMicrosecond);

void BM_SaveAndApplySixPanels(benchmark::State& state) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1920, 1080};
  auto* shelf = new uiShelf();
  shelf->id = kInfoShelfId;
  root.AddView(shelf);
  ShelfColumn column(*shelf);
  RegisterPanelColumn(&root, &column);
  UI::FunctionForm form(&root, nullptr);
  for (auto _ : state) form.SaveAndApply();
  RegisterPanelColumn(&root, nullptr);
  state.SetLabel("us");
}
BENCHMARK(BM_SaveAndApplySixPanels)->Unit(benchmark::kMicrosecond);

}  // namespace
