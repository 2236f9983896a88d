// The `render` subcommand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/render.h"

namespace tavo::RenderCommand {

void run(const std::vector<std::string>& arguments);

// Creates the output folder with its missing parents and makes sure files can be written into it;
// throws CLIError naming the folder and the reason otherwise.
void prepareFolder(const std::filesystem::path& folder);

// Progress lines of the render's stages on standard error, each starting with `who` and ": ".
Renderer::Progress progressLines(const std::string& who);

}  // namespace tavo::RenderCommand
