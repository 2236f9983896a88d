// The `render` subcommand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/render.h"

namespace tavo::RenderCommand {

void run(const std::vector<std::string>& arguments);

// Progress lines of the render's stages on standard error, each starting with `who` and ": ".
Renderer::Progress progressLines(const std::string& who);

}  // namespace tavo::RenderCommand
