// The one clock of the recording app: CLOCK_MONOTONIC in seconds. Screen, camera and sound are
// stamped on it, and the render loop sleeps to absolute deadlines of it.
#pragma once

namespace tavo::clock {

// Seconds of CLOCK_MONOTONIC (the same clock as std::chrono::steady_clock on Linux).
double monotonicNow();

// Sleeps until the clock reads `deadline` (an absolute time, so delays do not add up); returns at
// once when that time has passed.
void sleepUntil(double deadline);

}  // namespace tavo::clock
