// The process's own heap. A long-lived program whose work comes in bursts (a take recorded by a
// dozen encoder threads, then nothing) keeps what the burst freed unless told otherwise: every
// thread that allocated got a heap arena of its own, and freed pages stay with the arenas.
#pragma once

#include <cstddef>

namespace tavo::memory {

// At most `arenas` heaps for all threads from now on (threads share them, waiting a moment for
// each other on a busy one); 0 leaves the C library's choice.
void limitArenas(int arenas);
// Gives the pages of every arena that hold nothing back to the system.
void releaseFree();
// Bytes the program holds from the heap now (0 where the allocator does not say, as under a
// sanitizer's own).
std::size_t heapInUse();

}  // namespace tavo::memory
