// The `song` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::SongCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::SongCommand
