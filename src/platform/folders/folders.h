// The user's standard folders, by the XDG base-directory rules. Each value is an absolute path
// that need not exist yet; callers create what they write into.
#pragma once

#include <filesystem>

namespace tavo::folders {

// $HOME, or the home folder of the password database when HOME is unset.
std::filesystem::path home();
// $XDG_DATA_HOME, else ~/.local/share (application data, such as the brand folder).
std::filesystem::path dataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cacheHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();
// The XDG videos folder (XDG_VIDEOS_DIR of user-dirs.dirs), else ~/Videos.
std::filesystem::path videosFolder();
// $TMPDIR, else /tmp.
std::filesystem::path tempFolder();

}  // namespace tavo::folders
