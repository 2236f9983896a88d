/*
 * Maps the first word of a command line to the operation that runs it, and turns the outcome into
 * an exit status: 0 when the operation returns, 1 when it throws, 2 when no word matches. dispatch
 * and usageLine read the same table, so a new row is runnable and listed at once.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <exception>

#include "engine/model/switches.h"
#include "platform/text/unicode_text.h"

#include "cli/ig_command.h"
#include "cli/make_command.h"
#include "cli/plan_command.h"
#include "cli/promo_command.h"
#include "cli/render_command.h"
#include "cli/solve_command.h"
#include "cli/song_command.h"
#include "cli/take_command.h"

namespace tavo::CommandTable {

const std::vector<std::pair<std::string, Operation>>& commands() {
    // Built on the first call and kept until the process ends, so callers may hold the reference
    // and iterators into it.
    static const std::vector<std::pair<std::string, Operation>> table{
        {"song", SongCommand::run},   {"take", TakeCommand::run},     {"plan", PlanCommand::run},
        {"solve", SolveCommand::run}, {"render", RenderCommand::run}, {"make", MakeCommand::run},
        {"promo", PromoCommand::run}, {"ig", IGCommand::run},
    };
    return table;
}

std::string usageLine() {
    std::vector<std::string> words;
    for (const auto& [word, op] : commands()) words.push_back(word);
    std::sort(words.begin(), words.end());
    std::string joined;
    for (const auto& w : words) joined += (joined.empty() ? "" : "|") + w;
    return "usage: tavocut <" + joined + "> \u2026\n";
}

int dispatch(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    // The environment is read once per command, here; the engine takes its switches from this.
    useSwitches(Switches::fromEnvironment());
    const auto& table = commands();
    // Without arguments the search is skipped, since its predicate reads arguments[0]; an empty
    // command line thus ends in the usage line like an unknown word.
    auto it = arguments.empty() ? table.end() : std::find_if(table.begin(), table.end(), [&](const auto& row) {
        return row.first == arguments[0];
    });
    if (it == table.end()) {
        out = usageLine();
        return 2;
    }
    // The operation doesn't see its own name: for "ig post x" it gets "post" and "x", so
    // positional 0 is the word after the subcommand.
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    try {
        it->second(rest);
        return 0;
    } catch (const std::exception& e) {
        // File names and texts from the user's files are shown, never their raw bytes.
        err = "tavocut " + arguments[0] + ": " + text::printable(e.what()) + "\n";
    } catch (...) {
        err = "tavocut " + arguments[0] + ": unknown error\n";
    }
    // Reached from both handlers, once the error line is filled in.
    return 1;
}

}  // namespace tavo::CommandTable
