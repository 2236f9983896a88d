// The `take` subcommand: analyses a take movie, prints what was found and optionally writes the
// take map.
#pragma once

#include <string>
#include <vector>

#include "engine/model/take_map.h"

namespace tavo::TakeCommand {

void run(const std::vector<std::string>& arguments);

// The vocabulary of the `words` option: split at ",", empty pieces dropped, each piece trimmed of
// blanks and tabs (a piece of blanks only stays as an empty word).
std::vector<std::string> vocabulary(const std::string& option);

// The summary's events text: "COUNT KIND" per kind, in plain text order, joined with ", "; empty
// without events.
std::string eventCounts(const std::vector<TakeEvent>& events);

}  // namespace tavo::TakeCommand
