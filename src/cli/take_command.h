// The `take` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::TakeCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::TakeCommand
