#include "cli/render_command.h"

#include <chrono>
#include <cmath>
#include <iostream>

#include "cli/args.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/render/render.h"
#include "platform/files/output_folder.h"
#include "platform/text/format.h"

namespace tavo::RenderCommand {

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    const Edit edit = JSON::read<Edit>(args.url(0));
    const std::filesystem::path take = args.url(1);
    const std::filesystem::path folder = args.flagURL("out").value_or(expandPath("out"));
    const auto started = std::chrono::steady_clock::now();

    const std::optional<std::filesystem::path> song = args.flagURL("song");
    const auto volume = args.number("song-volume");
    // A volume that is not finite would make the preview's sound and the sync card meaningless.
    const float level = volume && std::isfinite(float(*volume)) ? float(*volume) : 0.35f;
    const std::string name = args.text("name").value_or("reel");

    // The inputs and the folder are checked before any work, and the name before anything is made.
    files::requireRegularFile(take);
    if (song) files::requireRegularFile(*song);
    Renderer::outputs(folder, name);
    files::requireWritableFolder(folder);

    int lastShown = -1;
    const Renderer::Output out =
        Renderer::render(edit, take, song, level, std::nullopt, folder, name, [&](const std::string& stage, double fraction) {
            const int percent = int(std::floor(fraction * 10)) * 10;
            if (stage == "picture" && percent != lastShown) {
                lastShown = percent;
                std::cerr << text::format("render: rendering the reel %d%%\n", percent) << std::flush;
            }
        });

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string report = text::format("rendered %.1f s reel in %.1f s\n", edit.duration, seconds);
    report += "  " + out.clean.string() + "\n";
    if (out.preview) report += "  " + out.preview->string() + "\n";
    report += "  " + out.cover.string() + "\n  " + out.syncCard.string() + "\n";
    std::cout << report << std::flush;
}

}  // namespace tavo::RenderCommand
