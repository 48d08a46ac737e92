/*
 * Opens the chart window, runs the main loop and gathers the requests that end it.
 * MainDialog::Open publishes the window's root and fills the shared window controls with callbacks
 * into the dialog; the destructor withdraws both. Run then repeats pump, tick, knocks, hook and
 * end checks. Quit state lives in file-level flags that Run polls, so a request takes effect
 * within a turn and not at once.
 */
#include "app/main_dialog.h"

#include <signal.h>

#include <atomic>

#include "app/app_lifecycle.h"
#include "app/chart_ui_state.h"
#include "app/frame_screens.h"
#include "app/main_chart_window.h"
#include "app/shell_ui_root.h"
#include "app/single_instance.h"
#include "core/clock.h"
#include "platform/desktop.h"
#include "platform/host_window.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

constexpr int64_t kTickMs = 10;
constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 800;

// Atomic because RequestQuit and SetQuitDeadline may be called off the UI thread.
std::atomic<bool> gQuitRequested{false};
std::atomic<int64_t> gQuitDeadlineMs{-1};
// A signal handler may portably write only a volatile sig_atomic_t or a lock-free atomic, so it
// just sets this flag and leaves the work to Run.
volatile sig_atomic_t gQuitSignal = 0;

void OnQuitSignal(int) { gQuitSignal = 1; }

bool DesktopGeometry(int& desktopWidth, int& desktopHeight, int& vx, int& vy, int& vw, int& vh) {
  return DisplayGeometry(desktopWidth, desktopHeight, vx, vy, vw, vh);
}

}  // namespace

WindowPlacement ComputeWindowPlacement(bool windowed, int desktopWidth, int desktopHeight, int virtualX, int virtualY,
                                       int virtualWidth, int virtualHeight) {
  if (!windowed) return WindowPlacement{virtualX, virtualY, virtualWidth, virtualHeight, false};
  // With one 1920x1080 display, x is 960 - 480 = 480 and y is 540 - 270 = 270, for a 960x540
  // window. A second such display beside it makes the virtual width 3840, so x becomes 960 - 960 =
  // 0 and the width 1920.
  return WindowPlacement{desktopWidth / 2 - virtualWidth / 4, desktopHeight / 2 - virtualHeight / 4, virtualWidth / 2,
                         virtualHeight / 2, true};
}

bool DialogTimerStep(ShellServices& services) {
  if (TheChartUiState().aboutOpen) return false;
  AppTick(services);
  return true;
}

std::unique_ptr<MainDialog> MainDialog::Open(KvTable* store) {
  int dw = 0, dh = 0, vx = 0, vy = 0, vw = 0, vh = 0;
  const bool known = DesktopGeometry(dw, dh, vx, vy, vw, vh);
  std::unique_ptr<MainChartWindow> window =
      MainChartWindow::Open(known ? vw : kInitialWidth, known ? vh : kInitialHeight, store);
  if (!window) return nullptr;
  std::unique_ptr<MainDialog> dialog(new MainDialog());
  dialog->window_ = std::move(window);
  SetShellUiRoot(&dialog->window_->root());
  // Needs window_ to be set. Without a known geometry it returns early and the window keeps the
  // fallback size.
  dialog->SetWindowMode(false);
  MainDialog* open = dialog.get();
  // Both callbacks hold a raw pointer to the dialog, which stays valid because the destructor
  // clears them.
  TheWindowControls().setWindowMode = [open](bool windowed) { open->SetWindowMode(windowed); };
  TheWindowControls().minimise = [open] { open->window_->window().window().Minimise(); };
  return dialog;
}

MainDialog::~MainDialog() {
  // No hook may reach the root once the window starts to go.
  SetShellUiRoot(nullptr);
  TheWindowControls() = WindowControls{};
  window_.reset();
}

void MainDialog::SetWindowMode(bool windowed) {
  int dw = 0, dh = 0, vx = 0, vy = 0, vw = 0, vh = 0;
  if (!DesktopGeometry(dw, dh, vx, vy, vw, vh)) return;
  const WindowPlacement p = ComputeWindowPlacement(windowed, dw, dh, vx, vy, vw, vh);
  window_->window().window().SetPlacement(p.x, p.y, p.width, p.height, p.bordered);
}

void MainDialog::Raise() {
  window_->window().window().RaiseMaximised();
  window_->window().Invalidate();
  if (onRaised) onRaised();
}

DialogEnd MainDialog::Run(ShellServices& services, SingleInstance* instance, const std::function<void()>& stepHook) {
  uiRootWindow& host = window_->window();
  // Set one tick back so that the first turn ticks at once.
  int64_t lastTickMs = GetClock().SteadyMs() - kTickMs;
  for (;;) {
    if (!host.PumpOnce(int(kTickMs))) return DialogEnd::kClosed;
    const int64_t now = GetClock().SteadyMs();
    if (now - lastTickMs >= kTickMs) {
      // Taken from now, not advanced by kTickMs: after a 50 ms stall one tick runs, not five.
      lastTickMs = now;
      if (DialogTimerStep(services)) ++ticks_;
    }
    if (instance) instance->AnswerKnocks([this] { Raise(); });
    if (stepHook) stepHook();
    // Tested before the quit request, so kSignal is the result when both are pending.
    if (QuitSignalled()) return DialogEnd::kSignal;
    if (QuitRequested()) return DialogEnd::kQuitRequested;
  }
}

void RequestQuit() { gQuitRequested.store(true); }

bool QuitRequested() {
  if (gQuitRequested.load()) return true;
  const int64_t deadline = gQuitDeadlineMs.load();
  // The sign test comes first, since the steady clock would already be past a deadline of -1.
  return deadline >= 0 && GetClock().SteadyMs() >= deadline;
}

void SetQuitDeadline(int64_t steadyMs) { gQuitDeadlineMs.store(steadyMs); }

void InstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool QuitSignalled() { return gQuitSignal != 0; }

void ResetQuitRequest() {
  gQuitRequested.store(false);
  gQuitDeadlineMs.store(-1);
  gQuitSignal = 0;
}

}  // namespace Velmar
