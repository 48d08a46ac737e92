#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Velmar {

class KvTable;
class MainChartWindow;
class ShellServices;
class SingleInstance;

// A window's place on the desktop: outer position and client size.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool bordered = false;
};

// Full screen: borderless over every display. Windowed: half the virtual
// screen's width and height, with a frame, at the primary display's centre
// less a quarter of the virtual screen (integer divisions).
WindowPlacement ComputeWindowPlacement(bool windowed, int desktopWidth, int desktopHeight, int virtualX, int virtualY,
                                       int virtualWidth, int virtualHeight);

// The dialog's 10 ms timer: the main tick unless the About box is open.
// Returns whether the tick ran.
bool DialogTimerStep(ShellServices& services);

// Why the dialog's loop ended.
enum class DialogEnd { kClosed, kQuitRequested, kSignal };

// The program's one window, the SDL window "Pelorin": it hosts the main
// chart window, publishes its UI root for the shell's toasts while it
// exists, runs the 10 ms main tick (never while the About box is open),
// answers the knocks of later starts by raising itself, and runs until the
// window is closed, a quit is requested or SIGTERM/SIGINT arrives. No key
// ends it. UI thread only.
class MainDialog {
 public:
  // Opens the window full screen; null without a display.
  static std::unique_ptr<MainDialog> Open(KvTable* store);
  // Withdraws the UI root, then closes the window.
  ~MainDialog();
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  MainChartWindow& window() { return *window_; }
  // Switches between full screen and a window.
  void SetWindowMode(bool windowed);
  // Raises and maximises the window (a knock of a later start).
  void Raise();

  // Runs the loop. stepHook, when set, runs once per turn after the tick
  // (checks and captures of the program's own options).
  DialogEnd Run(ShellServices& services, SingleInstance* instance, const std::function<void()>& stepHook = nullptr);
  // Told after each raise.
  std::function<void()> onRaised;
  // Ticks run so far.
  uint64_t tickCount() const { return ticks_; }

 private:
  MainDialog() = default;

  std::unique_ptr<MainChartWindow> window_;
  uint64_t ticks_ = 0;
};

// The quit request of the message loop (PostQuitMessage): the dialog ends at
// its next turn. Any thread.
void RequestQuit();
// True once a quit was requested or the quit deadline has passed.
bool QuitRequested();
// Requests the quit by itself once the steady clock reaches the time
// (milliseconds of GetClock().SteadyMs()); -1 sets no deadline. The program's
// --quit-after uses it while a first-start question waits. Any thread.
void SetQuitDeadline(int64_t steadyMs);
// Installs the handlers that turn SIGTERM and SIGINT into the end of the
// loop.
void InstallQuitSignals();
bool QuitSignalled();
// Forgets a quit request, deadline or signal (tests).
void ResetQuitRequest();

}  // namespace Velmar
