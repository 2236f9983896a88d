// The `plan` subcommand: chooses a reel's story from a take map.
#pragma once

#include <string>
#include <vector>

#include "engine/director/script.h"
#include "engine/model/plan.h"
#include "engine/model/take_map.h"

namespace tavo::PlanCommand {

void run(const std::vector<std::string>& arguments);

// Prints the plan block on standard output, each line with its phrase's text.
void show(const Plan& plan, const TakeMap& take);

// The target length of `--seconds LOW-HIGH`; 18 to 28 for anything it cannot use (absent, not two
// numbers, not finite, or low above high).
Director::Range targetRange(const std::optional<std::string>& seconds);

}  // namespace tavo::PlanCommand
