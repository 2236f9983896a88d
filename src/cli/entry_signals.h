// The engine's handling of its stop signals, shared by the entry and the test harnesses
// that stand in for it.
#pragma once

namespace tavo::EntrySignals {

// Blocks SIGTERM, SIGINT and SIGHUP (a closed terminal) in the calling thread (call it before
// the engine starts any thread, so every thread inherits the mask; threads that libraries started
// while loading pass the signals on) and starts the one thread that waits for them: it ends the
// children listed with the clean-up (the story writer), removes the temporary files and ends the
// process at once with 128 + the signal. Nothing is flushed or awaited, as a stop must be
// immediate.
void start();

}  // namespace tavo::EntrySignals
