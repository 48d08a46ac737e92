// The range-ring form: the two texts read as the result callback receives
// them, and the answers 1 and 2 keeping the form open with a toast and a red
// field until it is edited again.
#include "screens/settings/circle_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "app/pelorin_app.h"
#include "core/text_util.h"
#include "panels/bk_ship_status.h"
#include "screens/routes/tools_form.h"
#include "screens/settings/device_forms.h"
#include "screens/settings/ship_status_icon.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "ui/edit_view.h"

namespace Velmar {
namespace {

using UI::CircleForm;

TEST(CircleFormParseTest, TextsReachTheCallbackAsTyped) {
  struct Case {
    const char16_t* count;
    const char16_t* spacing;
    int32_t ringCount;
    float spacingNm;
  };
  // The count keeps its leading digits: 3.7 gives 3, while x2, -3 and an empty text give 0, and
  // 99999999999 stops at INT32_MAX. The spacing is cut after two decimals, not rounded, so 0.129
  // gives 0.12 and 0.999 gives 0.99. An empty spacing gives 0, but a dot without digits on both
  // sides, a second dot, a sign or a trailing space gives -1.
  const Case cases[] = {
      {u"3", u"0.129", 3, 0.12f},
      {u"3.7", u"0.29", 3, 0.29f},
      {u"10", u"1.15", 10, 1.15f},
      {u"x2", u"1.", 0, -1.0f},
      {u"", u".5", 0, -1.0f},
      {u"4", u"1.2.3", 4, -1.0f},
      {u"4", u"-1", 4, -1.0f},
      {u"4", u"1 ", 4, -1.0f},
      {u"4", u"", 4, 0.0f},
      {u"07", u"2", 7, 2.0f},
      {u"-3", u"0.999", 0, 0.99f},
      {u"99999999999", u"0.1", INT32_MAX, 0.1f},
      {u"2147483647", u"12", INT32_MAX, 12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.count) + " / " + ToNarrow(c.spacing));
    EXPECT_EQ(c.ringCount, CircleForm::ParseRingCount(c.count));
    // Compared exactly, so the parser must land on the same float as the literal. 0.29 and 1.15
    // are the sensitive rows: in doubles, 0.29 * 100 falls just below 29, and cutting that product
    // would give 0.28.
    EXPECT_EQ(c.spacingNm, CircleForm::ParseSpacing(c.spacing));
  }
}

class CircleFormTest : public test::DeviceFormsTest {
 protected:
  // The two flags are static state that outlives a form, so a test that stopped while a field was
  // red would pass that on to the next one.
  void TearDown() override {
    CircleForm::CountValid() = true;
    CircleForm::SpacingValid() = true;
    DeviceFormsTest::TearDown();
  }
  CircleForm* Open(int32_t answer) {
    auto* form = new CircleForm();
    // Records what the form read from its fields; the returned answer then decides whether the
    // form stays open.
    form->onResult = [this, answer](uint32_t count, float spacing) {
      calls_.push_back({count, spacing});
      return answer;
    };
    EXPECT_NE(nullptr, host_.root.OpenForm(form, Color(0, 0, 0, 0x50), false));
    return form;
  }
  struct Call {
    uint32_t count;
    float spacing;
  };
  std::vector<Call> calls_;
};

TEST_F(CircleFormTest, AnswersOneAndTwoKeepTheFormOpenOthersClose) {
  struct Case {
    int32_t answer;
    const char16_t* toast;
    bool countValid;
    bool spacingValid;
    bool open;
  };
  // Answer 1 marks the count alone and 2 the spacing alone; the other rows leave both flags true
  // and show no toast.
  const Case cases[] = {
      {1, u"圈数应为 1-10 之间的整数", false, true, true},
      {2, u"半径应在 0.1- 2 海里之间", true, false, true},
      {3, u"", true, true, false},
      {4, u"", true, true, false},
      {0, u"", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Without this, the rows that expect no toast would read the one left by the row before.
    ForgetToast();
    calls_.clear();
    CircleForm* form = Open(c.answer);
    // A new form starts with 3 and 1, which is why OK without typing delivers 3 and 1.0 below.
    EXPECT_EQ(u"3", form->countField->text);
    EXPECT_EQ(u"1", form->spacingField->text);
    TapView(CircleForm::kFormId, CircleForm::kOkId);
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ(3u, calls_[0].count);
    EXPECT_EQ(1.0f, calls_[0].spacing);
    EXPECT_EQ(c.toast, ToastText());
    EXPECT_EQ(c.countValid, CircleForm::CountValid());
    EXPECT_EQ(c.spacingValid, CircleForm::SpacingValid());
    // Looked up by id, since the form may already be closed; the pointer is used further only in
    // the rows that keep it open.
    EXPECT_EQ(c.open, Form(CircleForm::kFormId) != nullptr);
    // Editing the field again clears its red.
    if (form && c.open) {
      (c.countValid ? form->spacingField : form->countField)->OnBeginEdit(form->countField);
      EXPECT_TRUE(CircleForm::CountValid());
      EXPECT_TRUE(CircleForm::SpacingValid());
      // A refused form is still up, so it is cancelled before the next row opens another under the
      // same id.
      TapView(CircleForm::kFormId, CircleForm::kCancelId);
      EXPECT_EQ(nullptr, Form(CircleForm::kFormId));
    }
  }
  // Without a callback "确定" does nothing more.
  auto* form = new CircleForm();
  // onResult is empty here, and calling an empty std::function would throw, so OK has to test it
  // first.
  ASSERT_NE(nullptr, host_.root.OpenForm(form, Color(0, 0, 0, 0x50), false));
  TapView(CircleForm::kFormId, CircleForm::kOkId);
  EXPECT_NE(nullptr, Form(CircleForm::kFormId));
}

// What the program registers: the chart tool panel's range-ring maker makes
// this form with the panel's callback, and the connection block's status row
// is the painted one.
TEST_F(CircleFormTest, RegisteredMakersGiveTheseScreens) {
  UI::RegisterDeviceForms();
  ASSERT_TRUE(UI::RangeRingFormMaker());
  std::vector<Call> got;
  auto* form = dynamic_cast<CircleForm*>(UI::RangeRingFormMaker()([&](uint32_t count, float spacing) {
    got.push_back({count, spacing});
    return 3;
  }));
  ASSERT_NE(form, nullptr);
  ASSERT_NE(nullptr, host_.root.OpenForm(form, Color(0, 0, 0, 0x50), false));
  // Only the spacing is edited, so the count still arrives as the initial 3. The callback's answer
  // of 3 then closes the form.
  form->spacingField->SetText(u"0.29");
  TapView(CircleForm::kFormId, CircleForm::kOkId);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(3u, got[0].count);
  EXPECT_EQ(0.29f, got[0].spacing);
  EXPECT_EQ(nullptr, Form(CircleForm::kFormId));
  UI::BKShipStatus* row = UI::MakeShipStatus();
  EXPECT_NE(nullptr, dynamic_cast<UI::ShipStatusIcon*>(row));
  delete row;
  // The makers are shared by the whole process, so they are emptied again for the tests that
  // follow.
  UI::RangeRingFormMaker() = nullptr;
  UI::SetShipStatusMaker(nullptr);
  SetScreenSizeDialog(nullptr);
}

}  // namespace
}  // namespace Velmar
