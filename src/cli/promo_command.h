// The `promo` subcommand.
#pragma once

#include <string>
#include <vector>

namespace tavo::PromoCommand {

void run(const std::vector<std::string>& arguments);

}  // namespace tavo::PromoCommand
