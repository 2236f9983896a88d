/*
 * Solves a plan against a take and a song and prints the solver's report; the edit itself is
 * written only when --out is given. run reads the three documents in the order take, song, plan,
 * gets its settings from options, and hands everything to Solver::solve.
 */
#include "cli/solve_command.h"

#include <cstdio>

#include "cli/file_options.h"
#include "cli/option_table.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/model/plan.h"
#include "engine/model/song_map.h"
#include "engine/model/take_map.h"
#include "engine/solver/solver.h"
#include "platform/log/log.h"
#include "platform/text/unicode_text.h"

namespace tavo::SolveCommand {

namespace {

const OptionTable kOptions{"solve",
                           "TAKE.json SONG.json PLAN.json",
                           {{"route", OptionSpec::Kind::text, "api|free", "free",
                             [](const std::string& s) { return s == "api" || s == "free"; }},
                            {"drop-at", OptionSpec::Kind::number, "SECONDS", ""},
                            {"fps", OptionSpec::Kind::number, "FPS", "30"},
                            {"out", OptionSpec::Kind::path, "FILE", ""}}};

}  // namespace

SolveOptions options(const Args& args) {
    SolveOptions o;
    // Any text other than "api", like a missing option, gives Route::free, so a mistyped route
    // does not stop the command here.
    o.route = args.text("route") == std::optional<std::string>("api") ? Route::api : Route::free;
    o.minSeconds = 18;
    o.maxSeconds = 30;
    o.dropAt = args.number("drop-at");
    o.style = "keynote";
    o.fps = args.number("fps").value_or(30);
    return o;
}

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    kOptions.warn(args);
    // Resolved before a document is read, so an error raised here comes before the reading and
    // solving.
    const auto to = FileOptions::output(args, "out");
    // Each document is looked for only once the one before it has been read.
    const auto take = json::read<TakeMap>(args.url(0));
    const auto song = json::read<SongMap>(args.url(1));
    const auto plan = json::read<Plan>(args.url(2));
    const Edit edit = Solver::solve(take, song, plan, options(args));
    Log::print(Solver::report(edit, take));
    if (to) json::write(edit, *to);
}

}  // namespace tavo::SolveCommand
