// The file options of the subcommands, checked before any long work starts: an output found
// unwritable after a ten-minute analysis would throw that work away.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/args.h"

namespace tavo::FileOptions {

// The file named by an output option, or absent when the option is not given. Throws CLIError
// "missing value for --NAME" when it is given bare, and "--NAME: REASON" when the file could not
// be written (its folder missing or not writable, the name being a folder, a block device …).
std::optional<std::filesystem::path> output(const Args& args, const std::string& name);

// The folder named by a folder option, or absent when it is not given; throws CLIError
// "missing value for --NAME" when it is given bare.
std::optional<std::filesystem::path> folder(const Args& args, const std::string& name);

// Throws CLIError "--NAME: REASON" unless files can be written into the existing `folder`.
void checkOutputFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace tavo::FileOptions
