#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Velmar {

// The box that shows a clicked notice's text, titled "通告". The box runs on
// a helper thread so that the main tick and the window's timer go on while
// it is open; the window drops pointer input until it closes. UI thread,
// except the helper that clears the open flag.
class NoticeBox {
 public:
  // Shows a modal box (title, text) and returns once it is closed; false
  // when none could be shown. Runs on the helper thread.
  using Shower = std::function<bool(const std::string& titleUtf8, const std::string& textUtf8)>;

  // A box shown by the host window's message box.
  NoticeBox();
  explicit NoticeBox(Shower show) : show_(std::move(show)) {}

  // Opens the box with the text unless one is open already.
  void Show(const std::string& textUtf8);
  // True while a box is open.
  bool open() const { return open_->load(); }
  // Replaces how the box is shown (tests). REQUIRES: no box is open.
  void SetShower(Shower show) { show_ = std::move(show); }

 private:
  Shower show_;
  // Shared with the helper, which may outlive the window.
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

// The window's one box.
NoticeBox& TheNoticeBox();

}  // namespace Velmar
