#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace Velmar {

// The box that shows a clicked notice's text, titled "通告". The box runs on
// a helper thread so that the main tick and the window's timer go on while
// it is open; the window drops pointer input until it closes. UI thread,
// except the helper that clears the open flag.
class NoticeBox {
 public:
  // Opens the box with the text unless one is open already.
  void Show(const std::string& textUtf8);
  // True while a box is open.
  bool open() const { return open_->load(); }

 private:
  // Shared with the helper, which may outlive the window.
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

// The window's one box.
NoticeBox& TheNoticeBox();

}  // namespace Velmar
