/*
 * Works through fallbacks over lists of rectangles and returns indexes into them. open() first
 * settles on a screen by pointer or primary, and a valid number in wanted then replaces it, so a
 * bad one still has a screen to fall back on. captureDisplay() tries the surest match first and
 * the loosest last.
 */
#include "app/app_shell/screen_choice.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace tavo::app::ScreenChoice {

namespace {
// A whole decimal number with an optional sign and nothing else; nothing on overflow.
std::optional<long long> decimal(const char* text) {
    const char* begin = text;
    const char* end = text + std::strlen(text);
    if (begin != end && *begin == '+') ++begin;  // from_chars takes a minus but not a plus
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-')) return std::nullopt;
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so "2x" gives 2 with stop short of
    // end and is refused.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Right and bottom edges are outside: of screens spanning 0 to 1920 and 1920 to 3840, x = 1920 is
// on the second alone.
bool holds(const Rect& r, const Pointer& p) { return p.x >= r.x && p.y >= r.y && p.x < r.maxX() && p.y < r.maxY(); }
}  // namespace

Choice open(const std::vector<Rect>& screens, std::optional<std::size_t> primary, std::optional<Pointer> pointer,
            const char* wanted) {
    Choice choice;
    if (screens.empty()) return choice;
    if (pointer)
        for (std::size_t i = 0; i < screens.size() && !choice.index; ++i)
            if (holds(screens[i], *pointer)) choice.index = i;
    // A primary index beyond the list counts as none; from here on the index is set, as the
    // warning needs.
    if (!choice.index) choice.index = primary && *primary < screens.size() ? *primary : 0;
    if (!wanted || !*wanted) return choice;
    const std::optional<long long> i = decimal(wanted);
    if (i && *i >= 0 && static_cast<unsigned long long>(*i) < screens.size()) {
        choice.index = static_cast<std::size_t>(*i);
        return choice;
    }
    const std::string range = screens.size() == 1 ? "0" : "0 to " + std::to_string(screens.size() - 1);
    choice.warning = "TAVO_SCREEN=" + std::string(wanted) + " is not a screen number (" + range + "); using screen " +
                     std::to_string(*choice.index);
    return choice;
}

std::optional<std::size_t> captureDisplay(const Rect& screen, const std::string& name,
                                          const std::vector<Rect>& displays,
                                          const std::vector<std::string>& displayNames) {
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (displays[i] == screen) return i;
    if (!name.empty())
        for (std::size_t i = 0; i < displayNames.size() && i < displays.size(); ++i)
            if (displayNames[i] == name) return i;
    std::optional<std::size_t> best;
    double most = 0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const Rect common = displays[i].intersected(screen);
        const double area = common.isEmpty() ? 0 : common.width * common.height;
        // Strictly greater, so the earlier of two equal overlaps stays and a zero overlap leaves
        // best empty.
        if (area > most) most = area, best = i;
    }
    return best;
}

}  // namespace tavo::app::ScreenChoice
