/*
 * Feeds timed press reports in sequence to a ClickDedup and checks that accept() refuses one that
 * is close in both place and time to the newest accepted press.
 */
#include "app/app_shell/click_dedup.h"

#include <vector>

#include <gtest/gtest.h>

namespace tavo::app {
namespace {

// Times need not rise within a case: the second one steps from 1.016 back to 1.002, so closeness
// in time has to count in both directions.
struct Report {
    double x, y, t;
    bool fresh;
};

TEST(ClickDedup, EachPressCountsOnceWhicheverWayItArrives) {
    const std::vector<std::pair<const char*, std::vector<Report>>> cases{
        {"raw event, then Qt's press on our window", {{100, 200, 1.000, true}, {100, 200, 1.012, false}}},
        {"Qt's press first, the raw event a tick later", {{100, 200, 1.016, true}, {100, 200, 1.002, false}}},
        {"one press passed on to three widgets",
         {{50, 60, 2.0, true}, {50, 60, 2.001, false}, {50, 60, 2.001, false}, {50, 60, 2.002, false}}},
        {"the pointer read a little apart", {{50, 60, 2.0, true}, {54, 63, 2.02, false}}},
        {"two presses far apart on the screen", {{50, 60, 2.0, true}, {400, 60, 2.05, true}}},
        {"the same place a moment later", {{50, 60, 2.0, true}, {50, 60, 2.0 + ClickDedup::window + 0.01, true}}},
        {"a new press compares with the newest accepted one",
         {{10, 10, 1.0, true}, {10, 10, 1.2, true}, {10, 10, 1.3, false}, {10, 10, 1.5, true}}},
    };
    for (const auto& [name, reports] : cases) {
        // A new object per case, since accept() depends on the presses accepted before.
        ClickDedup dedup;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const Report& r = reports[i];
            EXPECT_EQ(dedup.accept(r.x, r.y, r.t), r.fresh) << name << ", report " << i;
        }
    }
}

}  // namespace
}  // namespace tavo::app
