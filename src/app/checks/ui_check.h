// The interface check the app runs instead of starting when TAVO_UI_TEST names a folder: PNG
// pictures (two pixels per point) of the review bar in every reel stage, of the brief field and
// of the monitor's title bar in every face look, then one summary line. It works on a private
// studio and reel queue over a temporary folder, so the user's settings and reels are never
// touched.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo::app::UiCheck {

// The files written, in order.
std::vector<std::string> fileNames();

// Writes the pictures into the folder (created with its parents) and prints "wrote review states
// to FOLDER", then which engine the app would run ("the reel engine is PATH", or where it was
// looked for). Returns 0, or 1 with a line on standard error when a picture could not be written.
int run(const std::filesystem::path& folder);

}  // namespace tavo::app::UiCheck
