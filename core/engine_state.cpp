#include "core/engine_state.h"

#include <atomic>
#include <cmath>

#include "core/mutex.h"

namespace Velmar {

std::string g_programFolder;

namespace {

std::string g_baseFolder;
std::string g_deviceId;
std::u16string g_resourceModule;
std::atomic<float> g_displayScale{0.2f};

Mutex g_changerMutex;
DisplaySettingsChanger g_changer GUARDED_BY(g_changerMutex);

}  // namespace

const std::string& EngineBaseFolder() { return g_baseFolder; }
const std::string& EngineDeviceId() { return g_deviceId; }
const std::u16string& EngineResourceModule() { return g_resourceModule; }

void SetEngineBaseFolder(std::string folder) { g_baseFolder = std::move(folder); }
void SetEngineDeviceId(std::string deviceId) { g_deviceId = std::move(deviceId); }
void SetEngineResourceModule(std::u16string module) { g_resourceModule = std::move(module); }

float DisplayScale() { return g_displayScale.load(std::memory_order_relaxed); }

bool SetDisplayScale(float mmPerPixel) {
  if (std::fabs(mmPerPixel - DisplayScale()) <= 1e-6f || std::fabs(mmPerPixel) <= 1e-6f) {
    return false;
  }
  RunDisplaySettingsChange([mmPerPixel] { g_displayScale.store(mmPerPixel, std::memory_order_relaxed); });
  return true;
}

void SetDisplaySettingsChanger(DisplaySettingsChanger changer) {
  MutexLock lock(g_changerMutex);
  g_changer = std::move(changer);
}

void RunDisplaySettingsChange(const std::function<void()>& change) {
  DisplaySettingsChanger changer;
  {
    MutexLock lock(g_changerMutex);
    changer = g_changer;
  }
  if (changer) {
    changer(change);
  } else {
    change();
  }
}

}  // namespace Velmar
