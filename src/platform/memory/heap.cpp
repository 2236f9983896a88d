/*
 * Caps, trims and measures glibc's heap.
 */
#include "platform/memory/heap.h"

#include <malloc.h>

namespace tavo::memory {

void limitArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

void releaseFree() { malloc_trim(0); }

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Blocks mapped outside the arenas are missing from uordblks, so hblkhd adds them.
    return info.uordblks + info.hblkhd;
}

}  // namespace tavo::memory
