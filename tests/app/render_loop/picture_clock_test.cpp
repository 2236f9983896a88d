// The times recorded pictures are written at, step by step with a clock the test gives.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/render_loop/picture_clock.h"

namespace tavo::app {
namespace {

// Runs a table of scenarios through PictureClock, where each Case is a sequence of Steps and each
// Step holds the arguments of one stamp() call with the result expected back. The steps of a case
// go through one clock in order, so a later expectation can rest on earlier readings and stamps.
// All times come from the table.
struct Step {
    // Empty when there is no source picture to go by; after an earlier stamp the time still moves
    // on, as in 100.023 + (100.067 - 100.033) = 100.057.
    std::optional<double> newest;                     // capture time of the newest source picture shown
    double read;                                      // when the sources were read for it
    double stamp;                                     // expected
    // Left out of most rows. When given and not after the reading, it is a lower bound: 99.990
    // read at 100.0125 becomes 100.000 for a frame starting then.
    std::optional<double> frameStart = std::nullopt;  // of the frame the picture is made for
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

TEST(PictureClock, StampsPicturesWithWhenWhatTheyShowWasTaken) {
    // The rows hold only while this is at least 22.5 ms, the longest lag one expects kept, and at
    // most the stalled source's 1 s.
    constexpr double lag = PictureClock::maxLag;
    const std::vector<Case> cases = {
        {"each new source picture gives its own capture time",
         {{99.990, 100.000, 99.990}, {100.022, 100.033, 100.022}, {100.057, 100.067, 100.057}}},
        {"nothing newer: moves on by the time between readings, keeping the last lag",
         {{99.990, 100.000, 99.990}, {99.990, 100.033, 100.023}, {std::nullopt, 100.067, 100.057}}},
        {"a source picture newer than the last but not than the time moved on to is not taken",
         {{99.990, 100.000, 99.990}, {99.990, 100.050, 100.040}, {100.030, 100.060, 100.050}}},
        {"a source stamp that went back is not followed", {{99.990, 100.000, 99.990}, {99.500, 100.033, 100.023}}},
        {"a stalled source keeps the stamp no further back than the longest lag",
         {{99.000, 100.000, 100.000 - lag}, {99.000, 100.033, 100.033 - lag}}},
        {"a source stamped after it was read (another clock) is held at the reading",
         {{100.500, 100.000, 100.000}, {100.600, 100.033, 100.033}}},
        {"no source picture ever: the reading times",
         {{std::nullopt, 100.000, 100.000}, {std::nullopt, 100.017, 100.017}}},
        {"a clock that did not move still gives a later stamp",
         {{99.990, 100.000, 99.990}, {99.990, 100.000, 99.990 + PictureClock::minStep}}},
        {"showing nothing taken within its frame: the frame's start",
         {{99.990, 100.0125, 100.000, 100.000}, {std::nullopt, 100.030, 100.0175, 100.0175}}},
        {"something taken within its frame keeps its time",
         {{100.004, 100.0125, 100.004, 100.000}, {100.021, 100.029, 100.021, 100.0167}}},
        {"moved up to a frame's start, then nothing newer: on from there by the time between readings",
         {{99.990, 100.0125, 100.000, 100.000}, {99.990, 100.0300, 100.0175, 100.0167}}},
        {"a frame that begins after the reading is no bound", {{99.990, 100.0125, 99.990, 100.020}}},
        {"a stalled source: the frame's start rather than the longest lag", {{99.000, 100.0125, 100.000, 100.000}}},
    };
    for (const Case& c : cases) {
        // A fresh clock for each case, since a stamp left from the previous one would change the
        // first step.
        PictureClock clock;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // The tolerance absorbs rounding in the sums.
            EXPECT_NEAR(clock.stamp(s.newest, s.read, s.frameStart), s.stamp, 1e-9) << c.name << ", step " << i;
        }
    }
}

}  // namespace
}  // namespace tavo::app
