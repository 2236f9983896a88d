#include "cli/song_command.h"

#include "cli/args.h"

namespace tavo::SongCommand {

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    // Until this subcommand exists it must fail loudly rather than pretend to succeed.
    throw CLIError("the song subcommand is not built yet");
}

}  // namespace tavo::SongCommand
