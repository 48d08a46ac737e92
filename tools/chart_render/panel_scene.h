#pragma once

// The information column's part of a render scene: the position device and a
// log of sentences fed through the input dispatcher; pointer and key events
// delivered to the window before its last frame (--events); and the texts
// the column's blocks showed in that frame (--report with --window).

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {
class MainChartWindow;
}

namespace scene {

// The most bytes a scene, events or sentence-log file may hold.
inline constexpr uint64_t kMaxSceneFileBytes = uint64_t{64} << 20;

// The keys and the events file --help lists.
extern const char kPanelSceneHelp[];

// True for a key of this part of the scene.
bool IsPanelSceneKey(const std::string& key);
// Sets "PosDev" and feeds "sentenceLog" (a path relative to the scene's
// folder); false with the reason in why.
bool ApplyPanelScene(const nlohmann::json& root, const std::string& scenePath, std::string& why);

// Reads the events file; false with the reason in why.
bool LoadEvents(const std::string& path, std::string& why);
// Delivers the events in order, each when the tool's clock reaches its time
// (the window's 10 ms timer running in between).
void DeliverEvents(Velmar::MainChartWindow& window);

// Prints what the blocks read (the route monitor's texts, the berthing
// speeds) and one line per text of the information column's blocks, top to
// bottom: {"panel":key,"view":id,"text":"..."}.
void PrintPanelReport(Velmar::MainChartWindow& window);

}  // namespace scene
