// The engine's process entry: one subcommand per run, turned into an exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/entry_signals.h"
#include "platform/process/program_entry.h"

int main(int argc, char** argv) {
    tavo::ProgramEntry::ignoreBrokenPipes();
    tavo::ProgramEntry::returnLargeBlocks();
    tavo::EntrySignals::start();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string out, err;
    int status = tavo::CommandTable::dispatch(arguments, out, err);
    std::fflush(stdout);
    std::fflush(stderr);
    tavo::ProgramEntry::writeStandardOutput(out);
    tavo::ProgramEntry::writeStandardError(err);
    std::fflush(nullptr);
    // Subcommands may leave worker threads behind; end without running static destructors
    // under them.
    tavo::ProgramEntry::exitNow(status);
}
