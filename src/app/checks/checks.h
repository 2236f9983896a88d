// The checks built into the app for its tests and benchmark, each asked for by a switch in the
// environment: TAVO_BENCH prints the compositor's time per frame (RenderCheck::bench), TAVO_UI_TEST
// names a folder for the interface pictures (UiCheck::run) and TAVO_RENDER_TEST one for the canvas
// pictures (RenderCheck::run). A check runs instead of the app and ends the process; when several
// switches are set, the first of that list wins.
#pragma once

#include <optional>

namespace tavo::app::Checks {

// Runs the check a switch asks for and gives its exit status; nothing when none is asked and the
// app starts. Call it first thing in main(): a check makes its own QApplication (on Qt's offscreen
// platform when there is no display) and leaves the stop signals as they are, since it writes no
// take to save.
std::optional<int> runIfAsked(int& argc, char** argv);

}  // namespace tavo::app::Checks
