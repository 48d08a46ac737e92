#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class KvTable;
class uiRoot;

// The column of information panels beside the chart, as the panel setting
// sees it: blocks appended by panel type, and the types in their current
// order. The main window's panel shelf implements it.
class PanelColumn {
 public:
  virtual ~PanelColumn() = default;
  // Appends the block of the type; a type without a block adds nothing.
  virtual void AppendBlock(int32_t type) = 0;
  // Removes and destroys every block.
  virtual void RemoveAllBlocks() = 0;
  virtual std::vector<int32_t> BlockTypes() const = 0;
};

// The column a window shows in the root's tree, so that forms opened in that
// root can rebuild it; null when none is registered. Registering null
// removes the entry. UI thread only.
void RegisterPanelColumn(const uiRoot* root, PanelColumn* column);
PanelColumn* PanelColumnOf(const uiRoot* root);

inline constexpr std::string_view kPanelSettingKey = "PannelSetting";
inline constexpr std::string_view kPanelSettingVersion = "1.4";
// Connection, sailing data, route monitoring, berthing speed, own-ship
// information and cursor, in their default order.
inline constexpr int32_t kDefaultPanelTypes[] = {0, 1, 2, 3, 4, 7};

// The default value of the setting, compact with ordered keys.
std::string DefaultPanelSetting();

// The panel setting under "PannelSetting" in the settings store; a null or
// closed store reads as empty and takes no writes. UI thread only.

// Fills the column from the setting at start. No value, no version or
// another version than "1.4" give the defaults (and store them); a value
// that fails part-way gives the defaults alone, not after the blocks read so
// far. Hidden entries and a "panels" that is no array add nothing.
void LoadPanels(PanelColumn& column, KvTable* store);
// Appends the six default blocks and stores the default value.
void AddDefaultPanels(PanelColumn& column, KvTable* store);
// Writes the column's order into the setting (after the user reordered it):
// each block takes its entry, hidden entries keep their place before the
// entry that followed them, and hidden entries after the last block's
// entry stay at the end. A value that cannot be read (or has no version) is
// left alone.
void SavePanelOrder(const PanelColumn& column, KvTable* store);
// Marks the panel type as not visible (after the user dragged it out of the
// column); the rest stays as it was.
void HidePanel(int32_t type, KvTable* store);

}  // namespace Velmar
