#pragma once

// The scene of a headless render: a JSON file that sets the clock, the ship
// display settings and the own ship, and the overlay layers built so far,
// registered in the chart's lists in their drawing order; and the report of
// what those layers keep after drawing (one JSON line per result).

#include <string>

namespace scene {

// The keys --help lists.
extern const char kSceneHelp[];

// Reads the scene file and applies it; false with the reason in why.
bool LoadScene(const std::string& path, std::string& why);

// Registers the scene's layers with the main chart.
// REQUIRES: the main chart is not active.
void RegisterSceneLayers();

// Readies what the layers need before the first render (the own ship's berth
// data, the ruler's points in the chart's view). REQUIRES: the view is set.
void PrepareScene();

// In the whole window: puts the scene's tide stations into the program's tide
// set, which the window's own tide layer draws and its tide panel reads. The
// layer stays as the stored configuration leaves it (the tide button shows
// it). REQUIRES: the UI thread.
void FeedProgramTides();

// Prints one JSON line per result the layers keep.
void PrintReport();

// A click at window pixels on the meeting layer, answered after the picture
// (with the report, or alone by PrintClickAnswers).
void AddClick(float x, float y);
void PrintClickAnswers();

}  // namespace scene
