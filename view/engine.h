#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "s52/colour_adjusters.h"

namespace Velmar {

// The chart engine's life cycle, called by the application shell: start-up
// once during the shell's core start-up, a tick from its 10 ms main tick and
// shutdown at exit. All three run on the UI thread.
//
// Folders: base = the base path given, else the data folder; app dir = base +
// appId + "/" (the engine's base folder for storage, with the settings file
// ".velmar.cfg"); data dir = app dir + "data/".

// Starts the engine: locale, colour adjusters, program folder, device id,
// folders, settings store, stored cloud configuration, small-object pool,
// presentation library (its absence is no failure), the web maps' tile folder
// (app dir + "tiles/"), rendered-tile cache with
// the render hand-shake installed in the display-settings change, request
// cipher, workspace signals and workspace (whose list the housekeeping asks
// for). Returns true when the engine runs
// (also when it ran already); false for an empty appId, no device id, a
// folder that cannot be made (a file in place of the base; a file in place of
// the app or data folder is set aside, EnsureDirectory, and told in the
// start-up note) or a settings file that cannot be
// opened, with the reason in *failure when given. The render thread is not
// started here (StartRenderThread, once the main chart is active).
bool EngineStartup(std::string_view appId, std::string_view basePath, std::u16string_view appName,
                   const ColourAdjusterMap& adjusters, std::string* failure = nullptr);

// Pumps the background tasks and, when more than 1000 whole milliseconds
// (GetClock) passed since the last pass (the first tick only starts the
// count), runs the housekeeping: name cache sweep, idle connections, cloud
// configuration refresh, web-map flush and cell downloads (hooks), workspace
// refresh (not while a failing storage service is held off), a deferred
// display-settings change and every source watch's check (SourceWatch::CheckAll).
// Nothing while not started.
void EngineTick();

// Stops the render thread, cancels and drains the background tasks, commits
// and closes the web maps' tile databases, frees the
// rendered-tile cache, the presentation library and the small-object pool,
// resets the workspace and closes the settings store; last, says each store
// whose writes still fail (StoreWriteWatch). Safe without a start-up.
void EngineShutdown();

// True between a successful start-up and shutdown.
bool EngineInitialised();

// The application folder (ending in '/'); empty while not started.
const std::string& EngineAppDir();
// What the last start-up has to tell the user although it went on (a file set
// aside from the place of a folder, a damaged settings file set aside and
// replaced); empty when nothing.
const std::string& EngineStartupNote();

// Steps of the housekeeping that tools and tests may replace. The defaults are
// the program's own: an empty flushWebMaps flushes the web maps
// (WebMapManager::Flush) and scheduleCellDownloads runs the chart catalogue's
// download scheduler, so the program never needs to call this. An empty
// scheduleCellDownloads passed here is skipped. REQUIRES: the UI thread.
struct EngineHousekeepingHooks {
  std::function<void()> flushWebMaps;           // re-render charts after failed web-map tiles
  std::function<void()> scheduleCellDownloads;  // the chart catalogue's download scheduler
};
void SetEngineHousekeepingHooks(EngineHousekeepingHooks hooks);

// The handlers of the workspace's change signals, which the start-up connects
// in the signals' order: by default the chart catalogue's download scheduler
// (chart/cell_downloads.h). Empty handlers are skipped.
// REQUIRES: the UI thread.
struct WorkspaceListeners {
  std::function<void()> stateChanged;
  std::function<void()> listLoaded;
  std::function<void()> listCleared;
  std::function<void(const std::set<std::string>& names, bool present)> filesChanged;
  std::function<void(bool waiting)> listRefreshed;
};
void SetWorkspaceListeners(WorkspaceListeners listeners);

// The server the housekeeping asks for the cloud configuration; none until
// set (the deployment's settings), and an empty host asks none.
void SetCloudConfigServer(std::string host, uint16_t port);

}  // namespace Velmar
