// Benchmarks measure what a small laptop sees: each holds itself to two of the processors it may
// use, so its figures and the reference it is compared with run on the same two.
#pragma once

#include <sched.h>

namespace bench {

// Holds this process (and the children it starts after) to the first two processors it may use;
// returns how many it now runs on (all it may use when it cannot be held).
inline int holdToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t two;
    CPU_ZERO(&two);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed)) CPU_SET(c, &two), ++n;
    return sched_setaffinity(0, sizeof two, &two) == 0 ? n : CPU_COUNT(&allowed);
}

}  // namespace bench
