#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

#include "ui/form.h"

namespace Velmar {
class Canvas;
class uiRoot;
}  // namespace Velmar

namespace UI {

class TextView;

// Starts the download of a newer program with its version document; the
// self-update screens fill it. Empty: "更新" only closes the form.
std::function<void(const nlohmann::json& version, Velmar::uiRoot& root)>& VersionDownloadStarter();

// The modal form "发现新版本" (view 1009) offering a newer program: the
// release note, "更新" (starts the download and closes) and "关闭". UI
// thread only.
class VersionForm : public Velmar::uiForm {
 public:
  // Returns the form for a version document, or null when its "note" is
  // missing or not text.
  static std::unique_ptr<VersionForm> Make(const nlohmann::json& version);
  ~VersionForm() override;

  // Draws the note wrapped at the character where a line would exceed the
  // frame's width; the last characters are always drawn.
  static void PaintNote(const std::u16string& note, const Velmar::RectF& frame, Velmar::Canvas* canvas);

  TextView* note = nullptr;  // owned by the inner pack

 private:
  VersionForm(const nlohmann::json& version, std::u16string noteText);
  std::unique_ptr<nlohmann::json> version_;
  void Update(Velmar::uiView* button);
};

}  // namespace UI
