#pragma once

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
// changer so the renderer never sees it half made. Returns true when taken.
bool SetDisplayScale(float mmPerPixel);

// Runs a change of the display settings. The chart-view subsystem installs one
// that pauses the render thread and clears the shared caches; until then the
// change runs at once on the caller's thread.
using DisplaySettingsChanger = std::function<void(const std::function<void()>& change)>;
void SetDisplaySettingsChanger(DisplaySettingsChanger changer);
void RunDisplaySettingsChange(const std::function<void()>& change);

}  // namespace Velmar
