// The desktop's sound settings, where the user picks the microphone and its level: the settings
// menu offers them when a known settings program is installed and otherwise says what to install.
// The program is started on its own (no shell) and left running when Tavo ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavo::app::SoundSettings {

struct Tool {
    std::string executable;              // absolute path
    std::vector<std::string> arguments;  // opens the input page where the program has one
};

// The known programs in the order they are tried. A program that belongs to one desktop is only
// chosen on that desktop (its name among the entries of XDG_CURRENT_DESKTOP); the others run on
// any.
struct Known {
    std::string desktop;  // "" for any desktop
    std::string program;
    std::vector<std::string> arguments;
};
const std::vector<Known>& known();

// The program to open on `desktop` (XDG_CURRENT_DESKTOP: names separated by colons), looked up
// in `searchPath` (PATH); none when no known program is there.
std::optional<Tool> find(const std::string& desktop, const std::string& searchPath);
// The same from this process's environment.
std::optional<Tool> find();

// The settings menu's line about the microphone: a command that opens the settings, or, without
// a program to open, a disabled line that says what to install.
struct Hint {
    std::string title;
    bool enabled = false;
    std::string help;
};
Hint hint(bool toolFound);

// Starts the program; false (and a log line) when it cannot be started.
bool open(const Tool& tool);

}  // namespace tavo::app::SoundSettings
