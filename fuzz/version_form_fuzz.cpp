// The new-version form from an arbitrary version document: a document
// without a note text makes no form, and any note is painted, wrapped into a
// small frame, without reading past its text.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/version_form.h"
#include "ui/form_title.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json version = nlohmann::json::parse(data, data + size, nullptr, false);
  std::unique_ptr<UI::VersionForm> form = UI::VersionForm::Make(version);
  const bool hasNote = version.is_object() && version.contains("note") && version["note"].is_string();
  Check(bool(form) == hasNote);
  if (!form || !form->note) return 0;
  static Velmar::Image picture;
  static Velmar::Canvas canvas;
  static const bool ready = picture.Create(120, 90) && canvas.BeginImage(picture);
  if (!ready) return 0;
  canvas.BeginDraw();
  UI::VersionForm::PaintNote(form->note->text, Velmar::RectF{4, 4, 116, 86}, &canvas);
  canvas.EndDraw();
  return 0;
}
