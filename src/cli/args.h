// The engine's argument parser and its user-facing error.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo {

// An error whose message is shown to the user as it stands, after the subcommand word.
class CLIError : public std::runtime_error {
public:
    explicit CLIError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// Positional arguments and --options of one subcommand. Nothing is validated here: each
// subcommand reads the names it knows and ignores the rest.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> flags;

    Args() = default;
    explicit Args(const std::vector<std::string>& arguments);

    // The positional at `index` (0-based) as an absolute path with "~" expanded;
    // throws CLIError "missing argument N" (1-based) when there are not that many.
    std::filesystem::path url(std::size_t index) const;
    // The option's value as an absolute path with "~" expanded; absent when not given.
    std::optional<std::filesystem::path> flagURL(const std::string& name) const;
    // The option's value as a number; absent when not given or not a number as a whole.
    std::optional<double> number(const std::string& name) const;
    // The option's text; absent when not given.
    std::optional<std::string> text(const std::string& name) const;
    bool has(const std::string& name) const { return flags.count(name) != 0; }
};

// "~" and "~user" expansion followed by making the path absolute against the current folder.
std::filesystem::path expandPath(const std::string& text);

// Parses a whole text as a double (decimal, hexadecimal, inf and nan forms); no blanks allowed.
std::optional<double> parseDouble(const std::string& text);

}  // namespace tavo
