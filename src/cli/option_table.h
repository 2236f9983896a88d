// The options each subcommand reads, in one table per subcommand: what the usage shows and what
// is checked, so that a mistyped option or a value that cannot be used is never silently lost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/args.h"

namespace tavo {

struct OptionSpec {
    enum class Kind { text, number, path, flag };
    std::string name;
    Kind kind = Kind::text;
    std::string value;     // how the usage writes its value: "FILE", "SECONDS", "LOW-HIGH"
    std::string fallback;  // what the command uses when it is absent or unusable; empty: nothing
    // For texts of a form of their own: whether a value is usable.
    std::function<bool(const std::string&)> accepts;
};

struct OptionTable {
    std::string command;      // the subcommand word
    std::string positionals;  // the positional arguments as the usage writes them
    std::vector<OptionSpec> options;

    // "usage: tavocut solve TAKE.json SONG.json PLAN.json [--route api|free] …"
    std::string usage() const;

    // Writes one warning line on standard error for each option the command does not know and
    // each value it cannot use. The run goes on as the command's rules say: an unknown option
    // changes nothing and an unusable value gives way to the fallback.
    void warn(const Args& args) const;
};

}  // namespace tavo
