#pragma once

#include <functional>

namespace Velmar {

// The two callbacks of one change, each possibly empty.
struct DisplaySettingsChange {
  std::function<void()> setter;
  std::function<void()> followUp;
};

// Applies one display-settings change synchronously: notes the change time
// (clearing a pending mark), pauses the render thread when it runs, runs the
// setter; when the rendered-tile cache exists, clears it, resets the count of
// tiles rendered since the last trim and marks every active chart dirty with
// its image cleared; runs the follow-up; resumes the thread. Either callback
// may be empty.
// REQUIRES: the UI thread.
void ChangeDisplaySettings(const std::function<void()>& setter, const std::function<void()>& followUp);

// Makes ChangeDisplaySettings the changer behind core's
// RunDisplaySettingsChange and the render pause the pauser behind
// RunWithRenderPaused, so the lower subsystems change what the renderer reads
// through them. The engine start-up installs them; Uninstall puts the
// run-at-once behaviour back.
void InstallDisplaySettingsChange();
void UninstallDisplaySettingsChange();

// The rendered-tile cache's clear: installed while the cache exists (engine
// start-up to shutdown); empty while there is no cache, and then a change
// marks no chart.
void SetRenderedTileCacheClear(std::function<void()> clear);

}  // namespace Velmar
