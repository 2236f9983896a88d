#include "platform/clock/monotonic_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace tavo::clock {

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleepUntil(double deadline) {
    if (!std::isfinite(deadline) || deadline <= 0) return;
    timespec t{};
    t.tv_sec = static_cast<time_t>(std::floor(deadline));
    t.tv_nsec = static_cast<long>((deadline - std::floor(deadline)) * 1e9);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    // A signal cuts the sleep short; the deadline is absolute, so sleeping again is exact.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace tavo::clock
