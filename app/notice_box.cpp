/*
 * Shows one notice box at a time on a detached thread, guarded by a shared flag.
 */
#include "app/notice_box.h"

#include <pthread.h>

#include <thread>

#include "platform/host_window.h"

namespace Velmar {
namespace {

constexpr const char* kNoticeTitle = "通告";

}  // namespace

NoticeBox::NoticeBox() : show_(&HostWindow::ShowMessageBox) {}

void NoticeBox::Show(const std::string& textUtf8) {
  // Tests and sets in one step; a text that arrives while a box is open is dropped.
  if (!show_ || open_->exchange(true)) return;
  std::thread([open = open_, show = show_, text = textUtf8] {
    pthread_setname_np(pthread_self(), "pelorin-notice");
    show(kNoticeTitle, text);
    open->store(false);
  }).detach();
}

NoticeBox& TheNoticeBox() {
  static NoticeBox box;
  return box;
}

}  // namespace Velmar
