// printf-style formatting into a std::string, for report and log lines. Numbers are formatted in
// the C locale, which the engine never changes, so they never depend on the user's locale.
#pragma once

#include <string>

namespace tavo::text {

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

}  // namespace tavo::text
