#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "s52/color.h"
#include "ui/form.h"

namespace Velmar {
class Canvas;
class KvTable;
class uiRoot;
}  // namespace Velmar

namespace UI {

// The program's styled document in a modal form (view 1002): as the about
// page "关于" (mode true, with "检查版本更新") or as the user agreement
// "用户须知" (mode false, with "同意" and "拒绝"). UI thread only.
class AboutForm : public Velmar::uiForm {
 public:
  struct TextStyle {
    float fontSize = 23.0f;
    bool bold = false;
    Velmar::Color color;
    int32_t hAlign = 3;  // 3 left, 1 centre, 2 right
    int32_t vAlign = 2;  // 3 top, 2 middle, 1 bottom
    std::string text;    // UTF-8
  };

  static constexpr uint32_t kFormId = 1002;
  static constexpr uint32_t kFooterId = 2;
  static constexpr uint32_t kCheckId = 10;
  static constexpr uint32_t kAgreeId = 11;
  static constexpr uint32_t kRefuseId = 12;

  // screenWidthPx and screenHeightPx size the form (0: the full 180 x 200).
  explicit AboutForm(bool mode, float screenWidthPx = 0, float screenHeightPx = 0);
  ~AboutForm() override;

  // The title's style, then one per paragraph; what was read before a fault
  // in the document stays.
  static std::vector<TextStyle> ReadDocument(std::string_view utf8Json);
  // "Pelorin v" and the version.
  static std::u16string FooterText(const std::string& version);
  // The form's extent in units on a screen of that many pixels.
  static float WidthUnits(float screenWidthPx);
  static float HeightUnits(float screenHeightPx);

  bool mode;
  std::vector<TextStyle> styles;

 private:
  void Build();
};

// Opens the about page on root.
void OpenAboutPage(Velmar::uiRoot& root);
// Opens the user agreement on root unless store is open and holds
// "Agreement" = "1". True when it opened.
bool OpenAgreementUnlessAccepted(Velmar::uiRoot& root, Velmar::KvTable* store);

}  // namespace UI
