#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/selection_form.h"

namespace Velmar {
class KvTable;
class uiRoot;
class uiView;
}  // namespace Velmar

namespace UI {

class BkStNormalItem;
class TransShelf;

// What a page asks of the one-line input form: its texts, digits only, the
// accept handler (false refuses the text; the form then stays open) and the
// message that says why it refuses.
struct NumberInput {
  std::u16string title;
  std::u16string label;
  std::u16string placeholder;
  std::u16string text;
  std::function<bool(const std::u16string& text)> onAccept;
  std::u16string refusal;
};
// Opens the input form modally in the root; the route screens' input form
// fills it. Empty: a tap on a value row opens nothing.
std::function<void(Velmar::uiRoot& root, NumberInput input)>& NumberInputOpener();

// Returns the leading number of the text as the wide-text conversion reads
// it: 0 when there is none, not a number when it overflows.
double LeadingNumber(std::u16string_view text);
// The settings store while it is open, else null (the pages then change the
// settings in memory only).
Velmar::KvTable* SettingsStoreIfOpen();
// A new empty page with the pages' look.
TransShelf* NewSettingsPage();
// The root of the row's view, or null.
Velmar::uiRoot* RowRoot(Velmar::uiView* view);

// The label of the first choice whose value is the setting (within 1e-6);
// empty when none is.
std::u16string LabelOf(const std::vector<PPU::SelectionItem>& items, double value);
// Opens the row's selection form with the current value picked; chosen runs
// on its OK. Nothing opens when the row has no root.
void Choose(BkStNormalItem* row, const std::vector<PPU::SelectionItem>& items, double current,
            std::function<void(const PPU::SelectionItem&)> chosen);

// The root page (1): the position source, the position service, the links
// to the sub-pages and the one-row system choices.
TransShelf* MakeSettingsRootPage();
// The marks of the three position-source rows of a root page: the row of
// posDev (1 server, 2 serial, else cancel) takes the active accent.
void MarkPositionSource(TransShelf* page, int32_t posDev);
inline constexpr uint32_t kSourceActiveWord = 0xfffbc150;
inline constexpr uint32_t kSourceInactiveWord = 0xff1e1e80;

// The display page (2): symbol scale, text scale and screen size.
TransShelf* MakeDisplayPage();
// The accept handlers of its rows; each returns whether the text was taken.
bool AcceptSymbolScale(BkStNormalItem& row, const std::u16string& text);
bool AcceptFontScale(BkStNormalItem& row, const std::u16string& text);
bool AcceptScreenSize(BkStNormalItem& row, Velmar::uiRoot* root, const std::u16string& text);
// The screen size the row shows: the stored one, else the display's.
float ShownScreenSizeInches();

// The safety page (5): the cross-track and collision alarms and limits.
TransShelf* MakeSafetyPage();
bool AcceptMaxXtd(BkStNormalItem& row, const std::u16string& text);
bool AcceptDcpa(BkStNormalItem& row, const std::u16string& text);
bool AcceptTcpa(BkStNormalItem& row, const std::u16string& text);
// Whole seconds of a typed number of minutes, truncated toward zero and
// worked out exactly from its decimal digits; false when the text holds no
// number or the seconds lie outside 0..3600.
bool TcpaSecondsFromMinutes(std::u16string_view text, int32_t& seconds);

// The chart page (6): depth contours, symbol style, texts, borders and
// notices.
TransShelf* MakeChartPage();
// The contour rows' accept handler: which is 0 shallow, 1 safety, 2 deep.
bool AcceptContour(BkStNormalItem& row, int which, const std::u16string& text);

// The ship display page (14): links to the own-ship, other-ships and safety
// pages, vectors, time marks and tracks.
TransShelf* MakeShipDisplayPage();
// The ship display settings of the record handed to the ship layers, with a
// redraw of the main chart after each kind of ship.
void PublishShipDisplay();

// The own-ship page (3): dimensions, draught, symbol lines, docking mode,
// depth alarm and predicted positions.
TransShelf* MakeOwnShipPage();
// The dimension rows' accept handler: which is 0 length, 1 width, 2 port
// distance, 3 stern distance, 4 draught. Ten times the number, truncated, is
// stored; false when that lies outside what the own ship takes.
bool AcceptOwnDimension(BkStNormalItem& row, int which, const std::u16string& text);
// The depth-margin rows' accept handlers (own ship, other ships).
bool AcceptOwnDepthMargin(BkStNormalItem& row, const std::u16string& text);
bool AcceptAisDepthMargin(BkStNormalItem& row, const std::u16string& text);

// The other-ships page (4): heading lines, labels, lost time, docking mode
// and depth alarm.
TransShelf* MakeOtherShipsPage();

}  // namespace UI
