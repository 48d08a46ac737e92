#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Velmar {
class KvTable;
class uiEditView;
class uiRoot;
class uiRootWindow;
}  // namespace Velmar

namespace UI {

// What "确定" of the screen-size question did with the typed text.
enum class ScreenSizeAnswer {
  kStored,       // stored (or no store open); the question ends
  kRefused,      // not a number: "请输入合法数字!", the question stays
  kOutOfRange,   // a size no screen has: the range's message, the question stays
  kStoreFailed,  // the write failed: "设置屏幕尺寸失败!", the question ends
};

inline constexpr const char* kScreenSizeTitle = "设置屏幕尺寸";
inline constexpr const char* kScreenSizeRefusedText = "请输入合法数字!";
inline constexpr const char* kScreenSizeFailedText = "设置屏幕尺寸失败!";
inline constexpr float kCancelledScreenSizeInches = 15;

// Checks the text (one or more digits and points, nothing else), reads its
// leading number, refuses a size outside the display page's range and
// writes "ScreenSize" when the store is open. `inches` gets the value read.
ScreenSizeAnswer AcceptScreenSize(Velmar::KvTable& store, std::u16string_view text, float* inches = nullptr);
// "退出": writes 15 inches when the store is open; false when that failed.
bool CancelScreenSize(Velmar::KvTable& store);

// The question in a small window of its own, before the main window: "您的
// 屏幕尺寸", a field pre-filled with "15", "英寸", "确定" and "退出"; the
// window's close counts as "退出". A refused text is told in a message over
// the question, which stays; a failed write is told before the question
// ends. UI thread only.
class ScreenSizeDialog {
 public:
  // Null without a display.
  static std::unique_ptr<ScreenSizeDialog> Open(Velmar::KvTable& store);
  // Puts the question's views into a root of the window's size (400 x 170
  // pixels) and returns the field.
  static Velmar::uiEditView* AddViews(Velmar::uiRoot& root, std::function<void()> onOk, std::function<void()> onCancel);
  static constexpr int kWidthPx = 400;
  static constexpr int kHeightPx = 170;
  ~ScreenSizeDialog();

  // One turn of the window's loop; false once the question ended.
  bool PumpOnce();
  void Confirm();
  void Cancel();

  Velmar::uiRootWindow& window() { return *window_; }
  Velmar::uiEditView* field() const { return field_; }
  bool ended() const { return ended_; }
  bool accepted() const { return accepted_; }

 private:
  explicit ScreenSizeDialog(Velmar::KvTable& store);
  void Build();
  // Shows the message over the question, titled as the window; then, when
  // given, runs once it was closed.
  void Tell(std::string_view textUtf8, const std::function<void()>& then = nullptr);
  void End(bool accepted);

  Velmar::KvTable& store_;
  std::unique_ptr<Velmar::uiRootWindow> window_;
  Velmar::uiEditView* field_ = nullptr;  // owned by the window's root
  bool ended_ = false;
  bool accepted_ = false;
};

// The start-up question: true after "确定" or without a display, false
// after "退出" or a quit signal (the program then ends). Says on standard
// output when it asks.
bool RunScreenSizeDialog(Velmar::KvTable& store);

}  // namespace UI
