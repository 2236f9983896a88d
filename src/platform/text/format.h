// printf-style formatting into a std::string, for report and log lines. Numbers are formatted in
// the C locale, which the engine never changes, so they never depend on the user's locale.
#pragma once

#include <string>

namespace tavo::text {

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

// A time as minutes and seconds with `decimals` places of seconds: "1:05", "1:05.3". The minutes
// are the whole ones, counted towards zero before the seconds are rounded, so 59.97 with one place
// reads "0:60.0" and −75.3 reads "-1:-15.3"; callers that want whole rounded seconds round first.
// The minutes are a whole double, as a time may hold more minutes than 64 bits.
std::string clock(double seconds, int decimals);

}  // namespace tavo::text
