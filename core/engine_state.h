#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Velmar {

// Process-wide values that the engine start-up fills once, before any
// background work is posted, and that stay until shutdown. The start-up itself
// belongs to the chart-view subsystem; the lower subsystems only read these.

// The executable's folder, ending in '/'; empty before the start-up.
extern std::string g_programFolder;

// Returns the engine's base folder, ending in a folder separator; empty before
// the start-up.
const std::string& EngineBaseFolder();
// Returns the device identifier (16 upper-case hexadecimal characters).
const std::string& EngineDeviceId();
// Returns the resource module name; empty means the executable's own resources.
const std::u16string& EngineResourceModule();

// REQUIRES: called by the engine start-up (or a test) before readers run.
void SetEngineBaseFolder(std::string folder);
void SetEngineDeviceId(std::string deviceId);
void SetEngineResourceModule(std::u16string module);

// Returns the screen's pixel size in millimetres per pixel (0.2 until changed).
float DisplayScale();

// Takes a new pixel size when it differs from the current one by more than 1e-6
// and is not within 1e-6 of 0; the change runs through the display-settings
// changer so the renderer never sees it half made, and the painters that
// follow the pixel size (SetDisplayScaleFollower) follow inside the same
// change. Returns true when taken.
bool SetDisplayScale(float mmPerPixel);

// Installs what runs inside a pixel-size change after the new size is stored
// (the symbology subsystem points its painters at it); empty: nothing.
void SetDisplayScaleFollower(std::function<void(float mmPerPixel)> follower);

// Returns the edge of a render tile in pixels (256 until changed).
int32_t TileSize();
// Takes a new tile size through the display-settings changer when it differs
// and is at least 1. Returns true when taken.
bool SetTileSize(int32_t pixels);

// Runs a change of the display settings: the setter, then whatever the
// changer does to bring the renderer up to date, then the follow-up. The
// chart-view subsystem installs a changer that pauses the render thread and
// clears the shared caches; until then the change runs at once on the caller's
// thread (and still counts as a change for MarkDisplaySettingsChanged).
// Either callback may be empty.
using DisplaySettingsChanger =
    std::function<void(const std::function<void()>& setter, const std::function<void()>& followUp)>;
void SetDisplaySettingsChanger(DisplaySettingsChanger changer);
void RunDisplaySettingsChange(const std::function<void()>& setter, const std::function<void()>& followUp = {});

// Runs work with the render thread paused, without clearing any cache or
// marking any chart (catalogue and cell-store reloads). The chart-view
// subsystem installs the pauser; until then the work runs at once.
using RenderPauser = std::function<void(const std::function<void()>& work)>;
void SetRenderPauser(RenderPauser pauser);
void RunWithRenderPaused(const std::function<void()>& work);

// Change bookkeeping. MarkDisplaySettingsChanged notes that chart data changed
// on disk; the engine tick turns a burst of marks into one change once more
// than 1000 ms passed since the last mark or change (RunPendingDisplaySettingsChange).
// Every display-settings change clears the pending mark (NoteDisplaySettingsChange).
// Times come from GetClock(). REQUIRES: the UI thread.
void MarkDisplaySettingsChanged();
void NoteDisplaySettingsChange();
bool DisplaySettingsChangePending();
// Runs one change with two empty callbacks when a mark is pending and more
// than 1000 whole milliseconds passed since the last mark or change. Returns
// true when it ran.
bool RunPendingDisplaySettingsChange();

}  // namespace Velmar
