// The `make` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::MakeCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::MakeCommand
