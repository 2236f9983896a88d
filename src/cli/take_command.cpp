#include "cli/take_command.h"

#include "cli/args.h"

namespace tavo::TakeCommand {

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    // Until this subcommand exists it must fail loudly rather than pretend to succeed.
    throw CLIError("the take subcommand is not built yet");
}

}  // namespace tavo::TakeCommand
