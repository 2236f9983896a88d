/*
 * Splits a subcommand's words into positionals and a map of flags, then turns single entries into
 * paths, numbers or text when asked. The constructor does all the parsing of the word list; the
 * accessors only look up what it stored, so a malformed number or missing positional shows up when
 * a command asks for it. Paths from positionals and from options both go through expandPath, and
 * numbers through parseDouble.
 */
#include "cli/args.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/user/user.h"

namespace tavo {

namespace {

bool startsWithDashes(const std::string& s) { return s.starts_with("--"); }

}  // namespace

Args::Args(const std::vector<std::string>& arguments) {
    std::size_t i = 0;
    while (i < arguments.size()) {
        const std::string& arg = arguments[i];
        if (!startsWithDashes(arg)) {
            positional.push_back(arg);
            ++i;
            continue;
        }
        std::string key = arg.substr(2);
        if (auto eq = key.find('='); eq != std::string::npos) {
            // The split is at the first "=", so --caption=a=b stores "a=b". Assigning through the
            // map means that a repeated option keeps its last value.
            flags[key.substr(0, eq)] = key.substr(eq + 1);
            ++i;
        } else if (i + 1 < arguments.size() && !startsWithDashes(arguments[i + 1])) {
            // The next word becomes the value unless it starts with two dashes itself. So
            // --cover-offset -5 stores "-5", while a switch placed before a positional takes that
            // word: --yes movie.mp4 leaves no positional.
            flags[key] = arguments[i + 1];
            i += 2;
        } else {
            flags[key] = "";
            ++i;
        }
    }
}

std::filesystem::path expandPath(const std::string& text) {
    std::string expanded = text;
    if (!text.empty() && text[0] == '~') {
        auto slash = text.find('/');
        // "~ann/x" gives the name "ann"; "~/x" and a lone "~" give an empty name.
        const std::string name = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string home = user::homeFolder(name);
        // An unknown user leaves the text as typed, as the shell does.
        if (!home.empty()) expanded = home + (slash == std::string::npos ? "" : text.substr(slash));
    }
    std::filesystem::path p(expanded);
    std::error_code ec;
    auto absolute = std::filesystem::absolute(p, ec);
    // Normalising works on the text alone: "a/../b" becomes "b" without following symbolic links.
    // If the current folder can't be determined, the path stays relative.
    return (ec ? p : absolute).lexically_normal();
}

std::optional<double> parseDouble(const std::string& text) {
    // strtod skips leading blanks by itself, so they have to be turned away before the call.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(begin, &end);
    // The number must reach the end of the text, so "12px" is refused, as is text with a zero byte
    // inside.
    if (end != begin + text.size()) return std::nullopt;
    return value;
}

std::filesystem::path Args::url(std::size_t index) const {
    if (index >= positional.size()) throw CLIError("missing argument " + std::to_string(index + 1));
    return expandPath(positional[index]);
}

std::optional<std::filesystem::path> Args::flagURL(const std::string& name) const {
    auto it = flags.find(name);
    if (it == flags.end()) return std::nullopt;
    return expandPath(it->second);
}

std::optional<double> Args::number(const std::string& name) const {
    auto it = flags.find(name);
    if (it == flags.end()) return std::nullopt;
    return parseDouble(it->second);
}

std::optional<std::string> Args::text(const std::string& name) const {
    auto it = flags.find(name);
    if (it == flags.end()) return std::nullopt;
    return it->second;
}

}  // namespace tavo
