/*
 * Runs the reel pipeline in one process: it listens to the movie and the song side by side,
 * directs a plan, fits it to the music, writes the four documents and renders. The stages hand
 * their results on in memory, so the JSON files are a record and are not read back here. Arguments
 * and the output folder are checked before the slow work starts. Stage times gather in laps as the
 * run goes and are printed with the paths at the end.
 */
#include "cli/make_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <system_error>

#include "cli/args.h"
#include "cli/file_options.h"
#include "cli/option_table.h"
#include "cli/output_folder.h"
#include "cli/plan_command.h"
#include "cli/render_command.h"
#include "cli/solve_command.h"
#include "engine/director/director.h"
#include "engine/model/json.h"
#include "engine/render/render.h"
#include "engine/solver/solver.h"
#include "engine/song/song_analyzer.h"
#include "engine/take/take_analyzer.h"
#include "platform/files/file_checks.h"
#include "platform/folders/folders.h"
#include "platform/log/log.h"
#include "platform/text/format.h"

namespace tavo::MakeCommand {

// An unreadable size or time leaves its zero in the key, so a cache path still comes back and the
// error is left to the analysis that opens the song.
std::optional<std::filesystem::path> cache(const std::filesystem::path& song) {
    const std::filesystem::path home = folders::cacheHome();
    if (home.empty()) return std::nullopt;
    const std::filesystem::path folder = home / "TavoCut";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    std::uint64_t size = 0;
    long long seconds = 0;
    std::error_code e;
    if (const auto n = std::filesystem::file_size(song, e); !e) size = n;
    if (const auto t = std::filesystem::last_write_time(song, e); !e) {
        // The file clock's epoch is left to the implementation; on the system clock the seconds
        // count from the Unix epoch.
        const auto sys = std::chrono::file_clock::to_sys(t);
        seconds = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    }
    // The bars keep the fields apart: without them "a1" with size 2 and "a" with size 12 would
    // begin the same key.
    const std::string key = song.string() + "|" + std::to_string(size) + "|" + std::to_string(seconds);
    return folder / text::format("%llx.json", static_cast<unsigned long long>(fnv1a(key)));
}

// Both extensions go: talk.mov with hit.mp3 gives "talk · hit".
std::string defaultName(const std::filesystem::path& take, const std::filesystem::path& song) {
    return take.stem().string() + " \u00b7 " + song.stem().string();
}

std::string songText(const std::filesystem::path& song, const std::optional<std::string>& title,
                     const std::optional<std::string>& artist) {
    std::string out = title ? *title : song.stem().string();
    if (artist) out += " \u2014 " + *artist;
    return out;
}

namespace {

const OptionTable kOptions{"make",
                           "MOVIE SONG",
                           {{"name", OptionSpec::Kind::text, "NAME", ""},
                            {"out", OptionSpec::Kind::path, "FOLDER", ""},
                            {"title", OptionSpec::Kind::text, "TEXT", ""},
                            {"artist", OptionSpec::Kind::text, "TEXT", ""},
                            {"music-volume", OptionSpec::Kind::number, "FACTOR", "0.35"},
                            {"route", OptionSpec::Kind::text, "api|free", "free",
                             [](const std::string& s) { return s == "api" || s == "free"; }},
                            {"drop-at", OptionSpec::Kind::number, "SECONDS", ""},
                            {"fps", OptionSpec::Kind::number, "FPS", "30"}}};

}  // namespace

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    kOptions.warn(args);
    const std::filesystem::path take = args.url(0);
    const std::filesystem::path song = args.url(1);
    files::checkInputKind(take);
    files::checkInputKind(song);

    const std::string name = args.text("name").value_or(defaultName(take, song));
    // The name is the folder's inside out/, where render refuses the same names for its files.
    if (!files::isPlainFileName(name))
        throw CLIError("the name \"" + name + "\" must be a plain file name, without \"/\", inside the output folder");
    // An explicit --out is taken as the whole path, with no name added below it.
    const std::filesystem::path folder = FileOptions::folder(args, "out").value_or(expandPath("out") / name);
    // Everything the run writes goes here: a folder that cannot be made or written ends the run
    // before minutes of analysis are spent.
    OutputFolder::Made made;
    // There is no call to keep: once documents or films are in the folder it is not empty, and the
    // destructor of made leaves it alone.
    OutputFolder::prepare(folder, made);

    std::vector<std::string> laps;
    auto mark = std::chrono::steady_clock::now();
    // Restarts the clock as it records, so each lap covers the time since the one before.
    auto lap = [&](const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        laps.push_back(text::format("%s %.1fs", stage, std::chrono::duration<double>(now - mark).count()));
        mark = std::chrono::steady_clock::now();
    };
    // One write per line: the take analysis sends its lines from several threads.
    auto progress = [](const std::string& line) { Log::line("make", line); };

    const std::optional<std::string> title = args.text("title"), artist = args.text("artist");
    progress("listening to the take and the song");
    // The song is analysed beside the take; leaving by an error waits for it (the future's end).
    std::future<SongMap> songTask =
        std::async(std::launch::async, [&] { return SongAnalyzer::analyze(song, title, artist, cache(song)); });
    // The take analysis's own stage lines show how far the longest stage has come.
    const TakeMap takeMap = TakeAnalyzer::analyze(take, {}, [&](const std::string& line) { progress("take " + line); });
    // An exception thrown by the song's analysis surfaces here. The lap below covers both
    // analyses, and as they overlap, 40 s for the take and 12 s for the song count as about 40,
    // not 52.
    const SongMap songMap = songTask.get();
    lap("listen");

    const Plan plan = Director::plan(takeMap, {18.0, 28.0}, std::nullopt);
    lap("direct");

    const Edit edit = Solver::solve(takeMap, songMap, plan, SolveCommand::options(args));
    lap("fit");

    // Written before the render, so a render that fails still leaves the documents to look at.
    json::write(takeMap, folder / "take.json");
    json::write(songMap, folder / "song.json");
    json::write(plan, folder / "plan.json");
    json::write(edit, folder / "edit.json");

    const auto volume = args.number("music-volume");
    // A volume that is not finite would make the preview's sound and the sync card meaningless.
    const float level = volume && std::isfinite(float(*volume)) ? float(*volume) : 0.35f;
    const Renderer::Output out = Renderer::render(edit, take, song, level, songText(song, title, artist), folder,
                                                  "reel", RenderCommand::progressLines("make"));
    lap("render");

    PlanCommand::show(plan, takeMap);
    std::string report = Solver::report(edit, takeMap);
    report += "time: ";
    // The separator goes before every lap but the first, as in "listen 40.0s · direct 2.1s".
    for (std::size_t i = 0; i < laps.size(); ++i) report += (i ? " \u00b7 " : "") + laps[i];
    report += "\n  " + out.clean.string() + "\n";
    if (out.preview) report += "  " + out.preview->string() + "\n";
    report += "  " + out.cover.string() + "\n  " + out.syncCard.string() + "\n";
    Log::print(report);
}

}  // namespace tavo::MakeCommand
