/*
 * Tunes the C library's allocator by capping its arenas and handing free heap memory back to the
 * system.
 */
#include "platform/process/memory.h"

#include <malloc.h>

namespace tavo::Memory {

void limitArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

void releaseFree() { malloc_trim(0); }

}  // namespace tavo::Memory
