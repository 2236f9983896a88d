/*
 * Reads path options and reports unusable ones with an error that names the option. folder and
 * output share one helper that tells an absent option from a bare one; output also checks that the
 * file can be written, while folder leaves that to a separate call of checkOutputFolder.
 */
#include "cli/file_options.h"

#include "platform/files/file_checks.h"

namespace tavo::FileOptions {

namespace {

std::optional<std::filesystem::path> given(const Args& args, const std::string& name) {
    const auto value = args.text(name);
    if (!value) return std::nullopt;
    // A bare option would otherwise name the current folder, which nobody means.
    if (value->empty()) throw CLIError("missing value for --" + name);
    return args.flagURL(name);
}

}  // namespace

std::optional<std::filesystem::path> folder(const Args& args, const std::string& name) { return given(args, name); }

std::optional<std::filesystem::path> output(const Args& args, const std::string& name) {
    const auto to = given(args, name);
    if (!to) return std::nullopt;
    try {
        files::checkOutput(*to);
    } catch (const files::FileError& e) {
        // Only a FileError gets the option's name in front; other exceptions pass through
        // unchanged.
        throw CLIError("--" + name + ": " + e.what());
    }
    return to;
}

void checkOutputFolder(const std::filesystem::path& folder, const std::string& name) {
    try {
        files::checkOutputFolder(folder);
    } catch (const files::FileError& e) {
        throw CLIError("--" + name + ": " + e.what());
    }
}

}  // namespace tavo::FileOptions
