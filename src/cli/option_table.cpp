/*
 * Builds a subcommand's usage line from its option table and warns about given options that the
 * table does not know or cannot accept. Warning changes nothing in the arguments, so the command
 * must apply the fallback itself when it reads them.
 */
#include "cli/option_table.h"

#include <algorithm>

#include "platform/log/log.h"
#include "platform/text/unicode_text.h"

namespace tavo {

// A flag shows its name alone, as in [--jsonl], and the other kinds add the form of their value,
// as in [--fps FPS].
std::string OptionTable::usage() const {
    std::string line = "usage: tavocut " + command;
    if (!positionals.empty()) line += " " + positionals;
    for (const OptionSpec& o : options) {
        line += " [--" + o.name;
        if (o.kind != OptionSpec::Kind::flag) line += " " + o.value;
        line += "]";
    }
    return line;
}

void OptionTable::warn(const Args& args) const {
    const std::string who = "tavocut " + command;
    // For a bad --fps with fallback 30 the line ends in "using 30"; for --drop-at, which has none,
    // it ends in "ignored".
    const auto instead = [](const OptionSpec& o) {
        return o.fallback.empty() ? std::string("ignored") : "using " + o.fallback;
    };
    for (const auto& [name, value] : args.flags) {
        // The option's name and value are the user's bytes: shown, never obeyed by the terminal.
        const std::string shownName = text::printable(name);
        const std::string shownValue = text::printable(value);
        // The lookup takes the raw name, not the printable one, so a name altered for display
        // cannot match an option by accident.
        const auto known =
            std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
        if (known == options.end()) {
            Log::line(who, "--" + shownName + " is not an option of " + command + "; ignored (" + usage() + ")");
            continue;
        }
        switch (known->kind) {
        case OptionSpec::Kind::number:
            if (!args.number(name))
                Log::line(who, value.empty()
                                   ? "--" + shownName + " needs a number; " + instead(*known)
                                   : "--" + shownName + " " + shownValue + " is not a number; " + instead(*known));
            break;
        case OptionSpec::Kind::text:
            // A text option without an accepts test passes whatever its value, so a rule on its
            // form has to be given in the table to be warned about.
            if (known->accepts && !known->accepts(value))
                Log::line(who, "--" + shownName + " " + shownValue + " is not usable as " + known->value + "; " +
                                   instead(*known));
            break;
        case OptionSpec::Kind::path:
        case OptionSpec::Kind::flag:
            break;  // a bare path option is an error of its own, where the file is needed
        }
    }
}

}  // namespace tavo
