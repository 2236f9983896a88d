/*
 * Works out each folder afresh on every call from the environment, falling back on paths built
 * from home(). videosFolder() also reads a settings file, which it finds through configHome().
 */
#include "platform/folders/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tavo::folders {

namespace {

// An environment variable holding an absolute path; relative or empty values are ignored, as
// the base-directory rules ask.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    // sysconf gives -1 when it knows no limit, and 16384 bytes then serve. The strings of `entry`
    // lie in `buffer`, so the path is copied out on return.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::filesystem::path dataHome() {
    return absoluteFromEnvironment("XDG_DATA_HOME").value_or(home() / ".local" / "share");
}

std::filesystem::path cacheHome() { return absoluteFromEnvironment("XDG_CACHE_HOME").value_or(home() / ".cache"); }

std::filesystem::path configHome() { return absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(home() / ".config"); }

std::filesystem::path videosFolder() {
    // user-dirs.dirs holds lines such as XDG_VIDEOS_DIR="$HOME/Videos".
    std::ifstream dirs(configHome() / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=\"";
    while (std::getline(dirs, line)) {
        if (!line.starts_with(key)) continue;
        // The key is 16 characters long. In the example above the closing quote is at 28, which
        // gives 12 characters of value. An empty value has it at 16, and a line without one finds
        // the opening quote at 15; both lead to the default.
        const auto close = line.rfind('"');
        if (close <= key.size()) break;
        std::string value = line.substr(key.size(), close - key.size());
        if (value.starts_with("$HOME")) {
            std::string rest = value.substr(5);
            // Joining a path that starts with a slash would discard home(), so "/Videos" becomes
            // "Videos" first.
            if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
            return rest.empty() ? home() : home() / rest;
        }
        if (!value.empty() && value[0] == '/') return value;
        break;
    }
    return home() / "Videos";
}

std::filesystem::path tempFolder() { return absoluteFromEnvironment("TMPDIR").value_or("/tmp"); }

}  // namespace tavo::folders
