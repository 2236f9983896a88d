#include "cli/plan_command.h"

#include "cli/args.h"

namespace tavo::PlanCommand {

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    // Until this subcommand exists it must fail loudly rather than pretend to succeed.
    throw CLIError("the plan subcommand is not built yet");
}

}  // namespace tavo::PlanCommand
