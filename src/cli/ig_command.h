// The `ig` subcommand: Instagram account, catalogue and publishing actions.
#pragma once

#include <string>
#include <vector>

namespace tavo::IGCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::IGCommand
