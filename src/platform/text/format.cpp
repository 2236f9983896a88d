/*
 * Formats in two passes, one to measure and one to write into a string of that size; clock builds
 * its text on top of this.
 */
#include "platform/text/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tavo::text {

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // Measuring uses up an argument list, so it gets a copy and the writing pass gets the
    // original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, args);
    va_end(args);
    return out;
}

std::string clock(double seconds, int decimals) {
    const double minutes = std::trunc(std::trunc(seconds) / 60) + 0.0;  // + 0.0: never "-0"
    // Counts two digits, the point and the decimals: one decimal gives 4, so 65.3 becomes
    // "1:05.3".
    const int width = decimals > 0 ? decimals + 3 : 2;
    return format("%.0f:%0*.*f", minutes, width, decimals, std::fmod(seconds, 60.0));
}

}  // namespace tavo::text
