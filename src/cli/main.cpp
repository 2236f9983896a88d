// The engine's process entry: one subcommand per run, turned into an exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/entry_signals.h"
#include "platform/log/log.h"
#include "platform/process/program_entry.h"

int main(int argc, char** argv) {
    tavo::ProgramEntry::ignoreBrokenPipes();
    tavo::ProgramEntry::returnLargeBlocks();
    tavo::EntrySignals::start();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string out, err;
    int status = tavo::CommandTable::dispatch(arguments, out, err);
    std::fflush(nullptr);
    tavo::Log::print(out);
    tavo::Log::raw(err);
    // Subcommands may leave worker threads behind; end without running static destructors
    // under them.
    tavo::ProgramEntry::exitNow(status);
}
