#include "cli/ig_command.h"

#include <array>
#include <string_view>

#include "cli/args.h"

namespace tavo::IGCommand {

namespace {
constexpr std::array<std::string_view, 7> kActions{"login", "logout", "whoami", "search",
                                                   "trending", "fetch", "post"};
}

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    bool known = false;
    if (!args.positional.empty())
        for (auto action : kActions) known = known || args.positional[0] == action;
    if (!known) throw CLIError("usage: tavocut ig <login|logout|whoami|search|trending|fetch|post> \u2026");
    throw CLIError("ig " + args.positional[0] + " is not built yet");
}

}  // namespace tavo::IGCommand
