// The `song` subcommand: analyse one song, or every song of a folder, and report what a reel
// editor needs to know (tempo, bars, drops, where to start the song).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/args.h"

namespace tavo::SongCommand {

void run(const std::vector<std::string>& arguments);
void batch(const std::filesystem::path& folder, const Args& args);

// "%d:%04.1f": whole minutes (truncated toward zero) and the remaining seconds.
std::string clock(double seconds);

// Text cut or filled with blanks on the right to `width` UTF-16 code units.
std::string column(const std::string& text, std::size_t width);

}  // namespace tavo::SongCommand
