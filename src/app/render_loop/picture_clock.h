// The time a recorded picture is written at. A picture is stamped with the moment the newest
// source picture it shows was taken (the screen grab, the camera's own stamp), not the moment it
// was composed: the sound is stamped with when it was heard, and only capture times on both
// sides keep a flash and its sound together in the take.
#pragma once

#include <optional>

namespace tavo::app {

class PictureClock {
public:
    // A source picture older than this when it is read is a source that stalled, not one that
    // lags; the stamp then stays this close to the reading (seconds).
    static constexpr double maxLag = 0.2;
    // The least step between two stamps, for clocks that do not move between two calls.
    static constexpr double minStep = 1e-6;

    // The stamp of a picture made of the source pictures read at `read`, the newest of them
    // taken at `newest` (none when it shows no source picture). Always later than the previous
    // stamp and never later than `read`, but for a clock that did not move. A picture with
    // nothing newer than the previous one moves on from the previous stamp by the time between
    // the two readings, keeping the lag the sources last had. However long composing takes
    // afterwards, the picture still shows what was read.
    //
    // `frameStart`, when given, is when the frame the picture is made for begins (no later than
    // `read`). A picture showing nothing taken since then is stamped there: it shows what was
    // newest at that moment all the same. Stamped by their sources alone, pictures of a camera
    // on a clock of its own, or with a lag of its own, fell now into their frame and now into
    // the one before, as jitter, the camera's phase and a screen grabbed now and then decided;
    // two then shared a frame, one was left out and another frame went without. A picture
    // showing something taken within its frame keeps that time, and so its frame.
    double stamp(std::optional<double> newest, double read, std::optional<double> frameStart = std::nullopt);

private:
    std::optional<double> last_;  // the previous stamp
    double lastRead_ = 0;         // and when its sources were read
};

}  // namespace tavo::app
