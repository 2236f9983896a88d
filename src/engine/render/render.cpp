#include "engine/render/render.h"

#include "engine/render/render_failure.h"

namespace tavo::Renderer {

Output outputs(const std::filesystem::path& folder, const std::string& name) {
    // The name must stay one file name inside the folder: a "/" or a "." / ".." would write the
    // reel's files somewhere the caller did not choose.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw Failure("the reel name \"" + name + "\" must be a plain file name, without \"/\", inside the output folder");
    }
    Output out;
    out.clean = folder / (name + ".mp4");
    out.preview = folder / (name + ".preview-with-song.mp4");
    out.cover = folder / (name + ".cover.jpg");
    out.syncCard = folder / (name + ".sync.txt");
    return out;
}

}  // namespace tavo::Renderer
