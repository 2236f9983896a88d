// What the program's entry needs of the operating system: its stop signals, its standard streams
// and an immediate exit.
#pragma once

#include <functional>
#include <string_view>

namespace tavo::ProgramEntry {

// A write to a closed pipe fails with an error instead of killing the process.
void ignoreBrokenPipes();

// For a process that passes many large pictures between threads: every block of a megabyte or
// more is mapped on its own and returned to the system when freed. Without it the allocator
// raises that bound to the largest block freed so far and then keeps freed pictures in each
// thread's pool, so a run's resident memory grows with its threads to several times what it
// holds at once. Call before any other thread starts.
void returnLargeBlocks();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (call it before any other thread starts,
// so every thread inherits the mask; threads that libraries started while loading pass the signals
// on) and starts the one thread that waits for them. On a signal it runs `onStop` on that thread and ends
// the process at once with 128 + the signal number: nothing is flushed or awaited, as a stop must
// be immediate.
void handleStopSignals(std::function<void()> onStop);

// For a program that must finish its work before it ends (the recording app saving a take):
// blocks SIGTERM, SIGINT and SIGHUP as above and calls `onSignal` on the waiting thread with each
// one that arrives; the process goes on until the program ends it. A write that would pass the
// file size limit fails with EFBIG instead of ending the process (SIGXFSZ is ignored), so a
// take that outgrows it is stopped and kept like one on a full disk.
void watchStopSignals(std::function<void(int signal)> onSignal);

// Writes all of the text to standard output in one go where the stream allows, as it stands (for
// a program reading it; what a person reads goes through the log's writer); false when the
// stream is closed or failing, so that a run whose reader has gone away can end.
bool sendStandardOutput(std::string_view text);

// Ends the process with the status without running static destructors (worker threads that
// subcommands leave behind may still be using what they would destroy).
[[noreturn]] void exitNow(int status);

}  // namespace tavo::ProgramEntry
