// The `plan` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::PlanCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::PlanCommand
