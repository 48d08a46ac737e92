#include "app/notice_box.h"

#include <pthread.h>

#include <thread>

#include "platform/host_window.h"

namespace Velmar {
namespace {

constexpr const char* kNoticeTitle = "通告";

}  // namespace

void NoticeBox::Show(const std::string& textUtf8) {
  if (open_->exchange(true)) return;
  std::thread([open = open_, text = textUtf8] {
    pthread_setname_np(pthread_self(), "pelorin-notice");
    HostWindow::ShowMessageBox(kNoticeTitle, text);
    open->store(false);
  }).detach();
}

NoticeBox& TheNoticeBox() {
  static NoticeBox box;
  return box;
}

}  // namespace Velmar
