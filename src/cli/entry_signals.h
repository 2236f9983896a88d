// The engine's handling of its two stop signals, shared by the entry and the test harnesses
// that stand in for it.
#pragma once

namespace tavo::EntrySignals {

// Blocks SIGTERM and SIGINT in the calling thread (call it before any other thread exists, so
// every thread inherits the mask) and starts the one thread that waits for them: it stops the
// story writer's child and ends the process at once with 128 + the signal. Nothing is flushed
// or awaited, as a stop must be immediate.
void start();

}  // namespace tavo::EntrySignals
