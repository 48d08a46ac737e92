/*
 * Builds the display settings page with its symbol scale, font scale and screen size rows, and
 * applies the numbers entered for them. A tap hands the row's text and an accepting callback to
 * the function installed in NumberInputOpener. The callback returns false for a number out of
 * range and then changes nothing. An accepted number goes to the running settings, the key store
 * and the live targets, and the row's text is renewed last.
 */
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/root.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

constexpr double kMmPerInch = 25.4;

std::u16string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return Velmar::ToWide(text);
}

void StoreFloat(const char* key, float value) {
  Velmar::KvTable& store = Velmar::SettingsStore();
  if (store.IsOpen()) store.SetFloat(key, value);
}

// The scale as the row keeps it: the number read back from its two-decimal
// text.
bool AcceptScale(BkStNormalItem& row, const std::u16string& text, bool symbols) {
  // Rounding comes before the range check, so the number checked, stored and applied is exactly
  // the one shown: "1.256" becomes "1.26" and then 1.26.
  const std::u16string twoDecimals = Fixed(LeadingNumber(text), 2);
  const float value = float(LeadingNumber(twoDecimals));
  if (!(symbols ? Velmar::Ranges::kSymbolScale : Velmar::Ranges::kFontScale).Holds(value)) return false;
  Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  if (symbols) {
    settings.symbolScale = value;
    StoreFloat("SymbolScale", value);
    targets.SetSymbolScale(value);
  } else {
    settings.fontScale = value;
    StoreFloat("FontScale", value);
    targets.SetFontScale(value);
  }
  row.value = twoDecimals;
  return true;
}

std::u16string ScreenSizeText() { return Fixed(ShownScreenSizeInches(), 1); }

// A tap does nothing when the row has no root or no opener is installed.
void OpenInput(Velmar::uiView* view, NumberInput input) {
  Velmar::uiRoot* root = RowRoot(view);
  if (root && NumberInputOpener()) NumberInputOpener()(*root, std::move(input));
}

}  // namespace

// One slot shared by the whole program, empty until someone assigns it.
std::function<void(Velmar::uiRoot&, NumberInput)>& NumberInputOpener() {
  static std::function<void(Velmar::uiRoot&, NumberInput)> opener;
  return opener;
}

// Text after the number is ignored, so "12abc" gives 12, while "abc" gives 0 because strtod
// consumed nothing. An infinite result such as that of "1e999" turns into NaN.
double LeadingNumber(std::u16string_view text) {
  const std::string narrow = Velmar::ToNarrow(text);
  const char* start = narrow.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return 0;
  // An overflowing number is no number: every range check refuses it.
  return std::isfinite(value) ? value : std::nan("");
}

Velmar::KvTable* SettingsStoreIfOpen() {
  Velmar::KvTable& store = Velmar::SettingsStore();
  return store.IsOpen() ? &store : nullptr;
}

TransShelf* NewSettingsPage() { return new TransShelf(); }

Velmar::uiRoot* RowRoot(Velmar::uiView* view) { return view ? view->root() : nullptr; }

// A stored positive size wins; otherwise the size is derived from the screen's pixel diagonal. For
// 1920 by 1080 pixels of 0.25 mm the diagonal is about 2202.9 pixels or 550.7 mm, which is about
// 21.7 inches.
float ShownScreenSizeInches() {
  const Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
  if (settings.screenSize > 0) return settings.screenSize;
  int32_t width = 0, height = 0;
  Velmar::ShellSettingsTargets().ScreenPixels(width, height);
  return float(std::hypot(double(width), double(height)) * settings.pixelSizeMm / kMmPerInch);
}

bool AcceptSymbolScale(BkStNormalItem& row, const std::u16string& text) { return AcceptScale(row, text, true); }
bool AcceptFontScale(BkStNormalItem& row, const std::u16string& text) { return AcceptScale(row, text, false); }

bool AcceptScreenSize(BkStNormalItem& row, Velmar::uiRoot* root, const std::u16string& text) {
  const double inches = LeadingNumber(text);
  if (!Velmar::Ranges::kScreenSizeInches.Holds(inches)) return false;
  Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  // Has to be set before ScreenSizeText is called below, since ShownScreenSizeInches prefers this
  // value once it is positive.
  settings.screenSize = float(inches);
  StoreFloat("ScreenSize", settings.screenSize);
  int32_t width = 0, height = 0;
  targets.ScreenPixels(width, height);
  settings.UpdatePixelSize(width, height);
  targets.SetPixelSize(settings.pixelSizeMm);
  targets.SetSymbolScale(settings.symbolScale);
  if (root) {
    // The scale is the pixel size in millimetres and PaintFormField divides by it, so a size that
    // is not positive is replaced by the default. Without a root only this relayout is skipped.
    root->scale = settings.pixelSizeMm > 0 ? settings.pixelSizeMm : Velmar::kUiDefaultScale;
    root->Layout();
    root->redraw = true;
  }
  row.value = ScreenSizeText() + u"英寸";
  return true;
}

TransShelf* MakeDisplayPage() {
  TransShelf* page = NewSettingsPage();
  const Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
  BkStNormalItem* symbols = MakeNormalRow(u"符号比例", 0);
  // One decimal when the page is built; AcceptScale replaces it with the two-decimal text after an
  // accepted input.
  symbols->value = Fixed(settings.symbolScale, 1);
  BkStNormalItem* fonts = MakeNormalRow(u"文字比例", kRowGapPx);
  fonts->value = Fixed(settings.fontScale, 1);
  BkStNormalItem* screen = MakeNormalRow(u"屏幕尺寸", kRowGapPx);
  screen->value = ScreenSizeText() + u"英寸";
  // The handler and the callback it passes on hold the bare row pointer, so the row must still
  // exist when the input delivers its text. The same goes for the two rows below.
  symbols->pack.rootGroup().OnClick = [symbols](Velmar::uiView* v, float, float) {
    OpenInput(v, NumberInput{u"设置符号比例", u"符号比例", u"范围是(0.0，5.0]", symbols->value,
                             [symbols](const std::u16string& t) { return AcceptSymbolScale(*symbols, t); },
                             Velmar::ToWide(Velmar::Ranges::kSymbolScale.refusal)});
  };
  fonts->pack.rootGroup().OnClick = [fonts](Velmar::uiView* v, float, float) {
    OpenInput(v, NumberInput{u"设置文字比例", u"文字比例", u"范围是(0.0，5.0]", fonts->value,
                             [fonts](const std::u16string& t) { return AcceptFontScale(*fonts, t); },
                             Velmar::ToWide(Velmar::Ranges::kFontScale.refusal)});
  };
  screen->pack.rootGroup().OnClick = [screen](Velmar::uiView* v, float, float) {
    // The root is looked up at the tap and kept for the callback, which gets only the text and
    // needs the root to lay out again.
    Velmar::uiRoot* root = RowRoot(v);
    OpenInput(v, NumberInput{u"设置屏幕尺寸", u"屏幕尺寸", u"尺寸为13～200", ScreenSizeText(),
                             [screen, root](const std::u16string& t) { return AcceptScreenSize(*screen, root, t); },
                             Velmar::ToWide(Velmar::Ranges::kScreenSizeInches.refusal)});
  };
  for (BkStNormalItem* row : {symbols, fonts, screen}) {
    // The shelf owns a row only when Append accepts it.
    if (!page->shelfModel()->Append(row)) delete row;
  }
  return page;
}

}  // namespace UI
