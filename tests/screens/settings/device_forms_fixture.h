#pragma once

// The device forms' surroundings: a root of 800 x 600 pixels at 0.2 mm a
// pixel on the manual clock, the own ship fresh, a settings store in a folder of the test's own,
// the program settings saved and put back, and taps on views of the forms.

#include <gtest/gtest.h>

#include <string>

#include "app/app_settings.h"
#include "core/kv_table.h"
#include "tests/support/own_ship_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/list_host.h"
#include "ui/form.h"
#include "ui/root.h"
#include "ui/toast.h"

namespace Velmar::test {

class DeviceFormsTest : public OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    ASSERT_FALSE(home_.path().empty());
    saved_ = AppSettings::Instance();
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
  }
  void TearDown() override {
    while (host_.root.CloseTopForm()) {
    }
    CloseSettingsStore();
    AppSettings::Instance() = saved_;
    OwnShipTest::TearDown();
  }

  // The open form of that id, or null.
  uiForm* Form(uint32_t formId) { return dynamic_cast<uiForm*>(host_.root.FindView(formId)); }
  // The toast the root shows, UTF-16; empty when none.
  std::u16string ToastText() {
    auto* toast = dynamic_cast<uiToast*>(host_.root.FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : std::u16string();
  }
  // Empties the toast view, so that only a later toast shows text.
  void ForgetToast() {
    if (auto* toast = dynamic_cast<uiToast*>(host_.root.FindView(kUiToastId))) toast->text.clear();
  }
  // A tap (press and release) at the centre of view `id` of the form.
  void TapView(uint32_t formId, uint32_t id) {
    uiForm* form = Form(formId);
    ASSERT_NE(form, nullptr) << formId;
    uiView* v = form->innerPack().FindView(id);
    ASSERT_NE(v, nullptr) << id;
    TapAt(v->frame.Center().x + form->innerPack().originX, v->frame.Center().y + form->innerPack().originY);
  }
  void TapAt(float x, float y) {
    host_.root.OnMouseMove(x, y);
    host_.root.OnMouseDown(x, y);
    host_.root.OnMouseUp(x, y);
    host_.Wait(400);  // past the double-tap wait
  }

  testdata::TempFolder home_{"device-forms"};
  testui::ListHost host_;
  AppSettings saved_;
};

}  // namespace Velmar::test
