/*
 * Reads a take map, has the director choose a plan within the target length, prints it and writes
 * it when an output file is named. The range check behind the warning and the range used for
 * planning both go through parseRange, so they cannot disagree. The printing is shared with the
 * make subcommand.
 */
#include "cli/plan_command.h"

#include <cmath>
#include <cstdio>

#include "cli/args.h"
#include "cli/file_options.h"
#include "cli/option_table.h"
#include "engine/director/director.h"
#include "engine/model/json.h"
#include "platform/log/log.h"
#include "platform/text/unicode_text.h"

namespace tavo::PlanCommand {

namespace {

// A plan can name an id that the take does not hold; the "?" keeps the listing going.
std::string phraseText(const TakeMap& take, std::int64_t id) {
    for (const Phrase& p : take.phrases) {
        if (p.id == id) return p.text;
    }
    return "?";
}

}  // namespace

namespace {

// "LOW-HIGH" in seconds; absent when the text is not two finite numbers in order, which the
// director could not work with.
std::optional<Director::Range> parseRange(const std::string& s) {
    std::vector<double> numbers;
    std::size_t i = 0;
    // For "18-28" the pieces are [0,2) and [3,5); i then becomes 6, past the size of 5, and the
    // loop ends. An empty text yields no piece.
    while (i <= s.size()) {
        std::size_t j = s.find('-', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) {
            if (auto n = parseDouble(s.substr(i, j - i))) numbers.push_back(*n);
        }
        i = j + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    // Equal bounds pass, so "20-20" asks for one exact length.
    if (!std::isfinite(numbers[0]) || !std::isfinite(numbers[1]) || numbers[0] > numbers[1]) return std::nullopt;
    return Director::Range{numbers[0], numbers[1]};
}

// The "18-28" shown in warnings repeats the fallback of targetRange; change both together.
const OptionTable kOptions{"plan",
                           "TAKE.json",
                           {{"seconds", OptionSpec::Kind::text, "LOW-HIGH", "18-28",
                             [](const std::string& s) { return parseRange(s).has_value(); }},
                            {"out", OptionSpec::Kind::path, "FILE", ""}}};

}  // namespace

Director::Range targetRange(const std::optional<std::string>& seconds) {
    const Director::Range fallback{18, 28};
    return seconds ? parseRange(*seconds).value_or(fallback) : fallback;
}

void show(const Plan& plan, const TakeMap& take) {
    std::string out = "plan (" + plan.model + "): " + plan.title + "\n";
    out += "  hook    " + std::to_string(plan.hook) + ": " + phraseText(take, plan.hook) + "\n";
    for (auto id : plan.body) {
        // The payoff is marked where it stands in the body, not listed again. Both labels are six
        // characters wide, which keeps the ids in line.
        out += std::string("  ") + (plan.payoff && *plan.payoff == id ? "payoff" : "body  ") + "  " +
               std::to_string(id) + ": " + phraseText(take, id) + "\n";
    }
    if (plan.loopLine)
        out += "  loop    " + std::to_string(*plan.loopLine) + ": " + phraseText(take, *plan.loopLine) + "\n";
    if (plan.onScreenHook) out += "  on screen: " + *plan.onScreenHook + "\n";
    out += "  caption: " + plan.caption + " ";
    // Two tags a and b come out as "#a #b".
    for (std::size_t i = 0; i < plan.hashtags.size(); ++i) out += (i ? " #" : "#") + plan.hashtags[i];
    out += "\n";
    Log::print(out);
}

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    kOptions.warn(args);
    const std::filesystem::path from = args.url(0);
    const auto to = FileOptions::output(args, "out");
    const TakeMap take = json::read<TakeMap>(from);
    const Director::Range target = targetRange(args.text("seconds"));
    const Plan plan = Director::plan(take, target, std::nullopt);
    // Shown before it is written, so the plan is on the terminal even if the file cannot be
    // written.
    show(plan, take);
    if (to) json::write(plan, *to);
}

}  // namespace tavo::PlanCommand
