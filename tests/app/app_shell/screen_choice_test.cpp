/*
 * Checks how a screen is picked from plain rectangles, without real monitors. open() takes a valid
 * number from the switch first, then the screen under the pointer, then the primary, then the
 * first one. captureDisplay() afterwards matches a screen to a capture display by rectangle, name
 * or overlap.
 */
#include "app/app_shell/screen_choice.h"

#include <gtest/gtest.h>

namespace tavo::app {
namespace {

using ScreenChoice::Pointer;

// Two monitors side by side, the right one primary, and a third below the left one.
const std::vector<Rect> screens{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}, {0, 800, 1280, 800}};

TEST(ScreenChoice, OpensUnderThePointerOrWhereTheSwitchSays) {
    struct Case {
        const char* what;
        std::optional<Pointer> pointer;
        // Null stands for a switch that is not set; an empty string counts the same.
        const char* wanted;
        std::size_t index;
        bool warns;
    };
    const Case cases[] = {
        {"pointer on the left monitor", Pointer{10, 10}, nullptr, 0, false},
        {"pointer on the right monitor", Pointer{1300, 1000}, nullptr, 1, false},
        {"an edge belongs to the monitor that starts there", Pointer{1280, 0}, nullptr, 1, false},
        {"pointer below the left monitor", Pointer{5, 800}, nullptr, 2, false},
        {"pointer off every screen: the primary", Pointer{1300, 1500}, nullptr, 1, false},
        {"no pointer: the primary", std::nullopt, nullptr, 1, false},
        {"an empty switch is no switch", Pointer{10, 10}, "", 0, false},
        {"the switch wins over the pointer", Pointer{10, 10}, "2", 2, false},
        {"a plus sign", Pointer{10, 10}, "+1", 1, false},
        {"minus zero is zero", Pointer{1300, 10}, "-0", 0, false},
        {"past the last screen", Pointer{10, 10}, "3", 0, true},
        {"negative", Pointer{10, 10}, "-1", 0, true},
        {"a name, not a number", Pointer{1300, 10}, "HDMI-1", 1, true},
        {"trailing text", Pointer{10, 10}, "1 ", 0, true},
        {"leading space", Pointer{10, 10}, " 1", 0, true},
        {"a fraction", Pointer{10, 10}, "1.0", 0, true},
        {"two signs", Pointer{10, 10}, "+-1", 0, true},
        {"overflow", Pointer{10, 10}, "99999999999999999999999", 0, true},
    };
    for (const Case& c : cases) {
        // The primary is index 1, so a fallback to it can be told from a fallback to screen 0. A
        // refused switch value adds a warning and leaves the choice to the pointer: "HDMI-1" with
        // the pointer at x = 1300 gives 1.
        const auto choice = ScreenChoice::open(screens, 1, c.pointer, c.wanted);
        // Stops before the optional is dereferenced below.
        ASSERT_TRUE(choice.index) << c.what;
        EXPECT_EQ(*choice.index, c.index) << c.what;
        EXPECT_EQ(!choice.warning.empty(), c.warns) << c.what << ": " << choice.warning;
    }
    const auto bad = ScreenChoice::open(screens, 1, Pointer{10, 10}, "HDMI-1");
    EXPECT_EQ(bad.warning, "TAVO_SCREEN=HDMI-1 is not a screen number (0 to 2); using screen 0");
}

TEST(ScreenChoice, FallsBackWhenThereIsLittleToChooseFrom) {
    // With no screens there is no index, even though "0" is a number.
    EXPECT_FALSE(ScreenChoice::open({}, std::nullopt, Pointer{1, 1}, "0").index);
    // No primary known: the first screen.
    EXPECT_EQ(ScreenChoice::open(screens, std::nullopt, std::nullopt, nullptr).index, 0u);
    // A primary index beyond the list is treated like an unknown one.
    EXPECT_EQ(ScreenChoice::open(screens, 7, std::nullopt, nullptr).index, 0u);
    const auto one = ScreenChoice::open({{0, 0, 800, 600}}, 0, std::nullopt, "1");
    EXPECT_EQ(one.index, 0u);
    // With a single screen the allowed range is written "0", not "0 to 0".
    EXPECT_EQ(one.warning, "TAVO_SCREEN=1 is not a screen number (0); using screen 0");
}

TEST(ScreenChoice, FindsTheCaptureDisplayOfAScreen) {
    // Listed in another order than the screens, and parallel to names, so the result is an index
    // into this list.
    const std::vector<Rect> displays{{1280, 0, 1920, 1080}, {0, 0, 1280, 800}};
    const std::vector<std::string> names{"DP-1", "eDP-1"};
    struct Case {
        const char* what;
        Rect screen;
        std::string name;
        std::optional<std::size_t> display;
    };
    // Rectangle beats name, and name beats overlap: the second screen shares 640 pixels of width
    // with display 1 and only 320 with display 0, yet its name picks 0. The third shares 720 with
    // display 0 and 280 with display 1.
    const Case cases[] = {
        {"same rectangle, whatever the name", {0, 0, 1280, 800}, "DP-1", 1},
        {"same name when the rectangles differ (scaled desktop)", {640, 0, 960, 540}, "DP-1", 0},
        {"most overlap when neither matches", {1000, 0, 1000, 800}, "VIRTUAL", 0},
        {"nothing overlaps", {5000, 0, 100, 100}, "VIRTUAL", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenChoice::captureDisplay(c.screen, c.name, displays, names), c.display) << c.what;
}

}  // namespace
}  // namespace tavo::app
