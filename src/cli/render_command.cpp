#include "cli/render_command.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "cli/args.h"
#include "cli/file_options.h"
#include "cli/option_table.h"
#include "cli/output_folder.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "platform/files/file_checks.h"
#include "platform/log/log.h"
#include "platform/media/media.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::RenderCommand {

Renderer::Progress progressLines(const std::string& who) {
    return [who](const std::string& stage, double fraction) {
        static const std::pair<const char*, const char*> lines[] = {
            {"prepare", "looking at the take's faces"},
            {"picture", "drawing and encoding the clean movie"},
            {"preview", "mixing the preview with the song"},
            {"cover", "choosing the cover"},
        };
        if (fraction != 0) return;  // one line as each stage starts
        for (const auto& [name, line] : lines) {
            if (stage == name) Log::line(who, line);
        }
    };
}

namespace {

const OptionTable kOptions{"render",
                           "EDIT.json MOVIE",
                           {{"song", OptionSpec::Kind::path, "FILE", ""},
                            {"song-volume", OptionSpec::Kind::number, "FACTOR", "0.35"},
                            {"name", OptionSpec::Kind::text, "NAME", "reel"},
                            {"out", OptionSpec::Kind::path, "FOLDER", "out"}}};

}  // namespace

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    kOptions.warn(args);
    const Edit edit = json::read<Edit>(args.url(0));
    const std::filesystem::path take = args.url(1);
    files::checkInputKind(take);
    const std::filesystem::path folder = FileOptions::folder(args, "out").value_or(expandPath("out"));
    const auto started = std::chrono::steady_clock::now();

    const std::optional<std::filesystem::path> song = FileOptions::folder(args, "song");
    if (song) files::checkInputKind(*song);
    const auto volume = args.number("song-volume");
    // A volume that is not finite would make the preview's sound and the sync card meaningless.
    const float level = volume && std::isfinite(float(*volume)) ? float(*volume) : 0.35f;
    const std::string name = args.text("name").value_or("reel");

    // The name, the inputs, the edit and the folder are checked before any work and before
    // anything is made.
    Renderer::outputs(folder, name);
    const media::MovieInfo info = Renderer::check(edit, take, song);
    // The reel is still made (a silent voice track the platform's song can play over), but a
    // take without sound is most likely the wrong file or a recording that lost its microphone:
    // said before the work, not found after it.
    if (info.audio.empty())
        Log::line("tavocut render",
                  "warning: " + take.filename().string() + " has no sound; the reel's voice track will be silent");
    else if (edit.voice.empty())
        Log::line("tavocut render", "warning: the edit has no voice clips; the reel's voice track will be silent");
    OutputFolder::Made made;
    OutputFolder::prepare(folder, made);

    const Renderer::Output out =
        Renderer::render(edit, take, song, level, std::nullopt, folder, name, progressLines("render"));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string report = text::format("rendered %.1f s reel in %.1f s\n", edit.duration, seconds);
    report += "  " + out.clean.string() + "\n";
    if (out.preview) report += "  " + out.preview->string() + "\n";
    report += "  " + out.cover.string() + "\n  " + out.syncCard.string() + "\n";
    Log::print(report);
}

}  // namespace tavo::RenderCommand
