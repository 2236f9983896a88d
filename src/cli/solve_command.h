// The `solve` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::SolveCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::SolveCommand
