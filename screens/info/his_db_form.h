#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/form.h"

namespace Velmar {

class uiViewList;

// Replaces names with the history day files the history store lists (taken
// when playback mode was entered), in ascending order: oldest day first.
// REQUIRES: UI thread, the recorder stopped.
void ListHistoryFiles(std::vector<std::string>& names);

// Returns the ships recorded in a day file as its side file names them: one
// name, two joined by ",", or the first two followed by ",..."; a ship
// without a name by its MMSI. Empty when the side file is missing or cannot
// be read.
std::string DescribeHistoryFile(const std::string& name);

}  // namespace Velmar

namespace UI {

// One row of the history file list: the day file's name over the ships it
// holds, highlighted while selected or hovered. Colours are those of the
// scheme in force when the row was made. UI thread only.
class HisDbItem : public Velmar::uiView {
 public:
  HisDbItem();
  ~HisDbItem() override;

  uint32_t titleColor = 0;  // red in the low byte
  uint32_t textColor = 0;
  uint32_t selectColor = 0;
  std::function<void()> onSelect;
  std::string name;
  bool selected = false;
};

// The modal list of recorded days from which the playback bar picks the day
// to replay: "确定" hands the selected name ("" without one) to onChosen and
// closes, "取消" and the title's close button close without a choice. The
// rows belong to the form's list. UI thread only.
class HisDbForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kOkId = 2;
  static constexpr uint32_t kCancelId = 3;
  static constexpr uint32_t kListId = 4;

  HisDbForm();
  ~HisDbForm() override;

  // Makes, opens (mask 0x50000000), fills and preselects the list for root,
  // or returns null, opening nothing.
  static HisDbForm* Open(Velmar::uiRoot& root, const std::vector<std::string>& names, const std::string& preselect,
                         std::function<void(const std::string&)> chosen);

  // Makes the title bar, the two buttons and the list.
  void Build();
  // Appends one row per name, in order; nothing without a list.
  void SetFiles(const std::vector<std::string>& names);
  // Selects the first row of that name, if any.
  void Preselect(const std::string& name);
  // The first selected row's name, or "".
  std::string SelectedName() const;

  static void PaintItem(Velmar::uiView* view, Velmar::Canvas* canvas, const std::u16string& description);
  static void PaintEmpty(Velmar::uiView* view, Velmar::Canvas* canvas);

  std::function<void(const std::string&)> onChosen;
  Velmar::uiViewList* list = nullptr;  // owned by the inner pack

 private:
  void Accept();
};

}  // namespace UI
