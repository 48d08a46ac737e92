#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_services.h"

namespace Velmar {

class KvTable;

// How the program runs beyond its defaults (the options that let the whole
// program be checked; none changes what the pilot sees).
struct AppOptions {
  int64_t quitAfterMs = -1;      // ends the loop as a quit request would
  int64_t relaunchAfterMs = -1;  // takes the update's relaunch path
  std::string capturePath;       // the window's last frame, saved at its end
  // The view of this run, stored as the window stores a view; a scale of 0
  // and no centre keep the stored one.
  bool hasCenter = false;
  double centerLatDeg = 0, centerLonDeg = 0;
  double scale = 0;
  // The position source of this run (not stored): "tcp" with host and port,
  // "serial" with a device path; empty keeps the stored one.
  std::string sourceKind, sourceHost, serialDevice;
  int32_t sourcePort = 0;
};

// Reads "tcp:HOST:PORT" or "serial:DEVICE" into the options; false with the
// reason for anything else.
bool ParseSourceOption(const std::string& text, AppOptions& options, std::string& why);
// Reads "LAT,LON" in degrees (latitude within 85, longitude within 180).
bool ParseCenterOption(const std::string& text, AppOptions& options, std::string& why);

// What the program's composition read of the deployment for the start:
// the cloud account the start-up connects with, and the start-up report's
// lines on the remote services ("label: address" or "not set"), printed as
// they are.
struct DeploymentStart {
  CloudAccount cloud;
  std::vector<std::string> reportLines;
};
void SetDeploymentStart(DeploymentStart start);

// The program from start to end: one program per home, the core start-up,
// the screen size, the settings, the main dialog, the shutdown and, when an
// update asked for it, the relaunch of "pelorin" from the program folder.
// A start that fails after it took the home's claim tells knocking starts
// so at once (SingleInstance::Failed): they wait for its lock and start
// themselves.
// Returns the exit status: 0 after a regular end (also without a display,
// which it reports) or when it handed over to the program running on its
// home, whose window was raised (a start beside one still starting waits
// for its window, SingleInstance::kStartingWaitMs at most); 1 when the
// program could not start (also when the other start has not opened its
// window in that time, or its lock stays held unanswered), after its message
// "应用初始化失败！" with the file and the reason was closed, a quit signal
// came or the --quit-after time passed, and 1 when --capture wrote no picture
// (the main window never opened, or the file could not be written), said
// with the reason.
int RunPelorinApp(const AppOptions& options);

// The update's way out: sets the restart flag and asks the loop to end.
// Any thread.
void RequestRestart();
bool RestartRequested();

// The screen-size question asked while "ScreenSize" is 0 (within 1e-6): the
// dialog that stores the size; false ends the program. Until it exists the
// program goes on as after OK.
void SetScreenSizeDialog(std::function<bool(KvTable& store)> dialog);
// True when the store is open and its "ScreenSize" (0 when missing) is 0
// within 1e-6 either side.
bool ScreenSizeUnknown(const KvTable& store);
// Asks when the size is unknown; false when the question was cancelled.
bool EnsureScreenSize(KvTable& store);

// Starts path with no arguments and the inherited environment, without
// waiting for it; false when it could not be started.
bool SpawnProgram(const std::string& path);

}  // namespace Velmar
