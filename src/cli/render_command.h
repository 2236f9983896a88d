// The `render` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::RenderCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::RenderCommand
