// The `solve` subcommand: fits a plan onto a song and writes the edit.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "engine/solver/solve_options.h"

namespace tavo::SolveCommand {

void run(const std::vector<std::string>& arguments);

// The solve options of a command line: --route api|free, --drop-at seconds, --fps rate. Values
// that do not parse fall back to their defaults; the solver itself refuses unusable rates.
SolveOptions options(const Args& args);

}  // namespace tavo::SolveCommand
