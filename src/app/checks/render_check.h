// The checks the app runs instead of starting when a switch in the environment asks for one:
// the compositor benchmark (TAVO_BENCH) and the canvas render check (TAVO_RENDER_TEST), both on
// the sample pictures named by TAVO_SAMPLE_SCREEN and TAVO_SAMPLE_CAMERA.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/compositor/compositor.h"
#include "app/model/geometry.h"

namespace tavo::app::RenderCheck {

// Exit statuses of the checks.
inline constexpr int ok = 0, writeFailed = 1, inputMissing = 2;

// Prints one line per layout, style and scale: "screen bleed scale 1.0 3.42 ms/frame".
// Returns inputMissing (with a line on standard error) when a sample picture can't be read.
int bench();

// Writes one full-size PNG of the canvas per layout, style and camera setting into the folder,
// printing "wrote NAME" after each write that succeeded. Returns inputMissing when the screen
// sample (or a camera sample that was named) can't be read, writeFailed when a file could not be
// written, else ok.
int run(const std::filesystem::path& folder);

// The scene parts both checks derive from the preferences and the samples; also for tests.
// Display points of a W x H sample screen picture: W / 2 x H / 2.
Rect canvasRenderCam(const Slots& slots, double displayWidth, double displayHeight);
Rect benchCam(const Slots& slots);

}  // namespace tavo::app::RenderCheck
