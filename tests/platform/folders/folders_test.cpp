/*
 * Checks how the folder lookups turn environment variables, the password database and the
 * user-dirs.dirs file into paths. The tests change variables and the file between calls and expect
 * the next lookup to follow, so a lookup must not cache its first result. Changes to the process
 * environment go through a guard object, which undoes them when the test ends.
 */
#include "platform/folders/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tavo {
namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    // Only the first call for a name saves the old value, so a variable set four times in a row
    // still returns to what it was before the test. nullopt removes the variable, while "" leaves
    // it set but empty.
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Runs on a failed ASSERT too, since that returns from the test body.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt marks a variable that did not exist, which is restored by unsetting it.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Folders, XdgVariablesWinAndRelativeOnesAreIgnored) {
    Environment env;
    env.set("HOME", "/home/someone");
    struct Case {
        const char* variable;
        std::filesystem::path (*lookup)();
        const char* fallback;
    } cases[] = {{"XDG_DATA_HOME", folders::dataHome, "/home/someone/.local/share"},
                 {"XDG_CACHE_HOME", folders::cacheHome, "/home/someone/.cache"},
                 {"XDG_CONFIG_HOME", folders::configHome, "/home/someone/.config"},
                 {"TMPDIR", folders::tempFolder, "/tmp"}};
    for (const auto& c : cases) {
        env.set(c.variable, "/x/y");
        EXPECT_EQ(c.lookup(), "/x/y") << c.variable;
        env.set(c.variable, "relative/y");
        EXPECT_EQ(c.lookup(), c.fallback) << c.variable;
        // An empty value counts as unset and must not yield an empty path.
        env.set(c.variable, "");
        EXPECT_EQ(c.lookup(), c.fallback) << c.variable;
        env.set(c.variable, std::nullopt);
        EXPECT_EQ(c.lookup(), c.fallback) << c.variable;
    }
}

TEST(Folders, HomeFallsBackToThePasswordDatabase) {
    Environment env;
    // The account's home differs between machines, so only its form can be checked.
    env.set("HOME", std::nullopt);
    EXPECT_TRUE(folders::home().is_absolute());
}

TEST(Folders, VideosFolderComesFromUserDirs) {
    Environment env;
    // mkdtemp replaces the X's in place, so `config` may be built from the string only after the
    // call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-folders-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const std::filesystem::path config = pattern;
    env.set("HOME", "/home/someone");
    env.set("XDG_CONFIG_HOME", config.string());

    EXPECT_EQ(folders::videosFolder(), "/home/someone/Videos");
    // Closing the temporary stream flushes it before the lookup. $HOME expands to the value set
    // above.
    std::ofstream(config / "user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(folders::videosFolder(), "/home/someone/Filme");
    // Opening the stream again truncates the file, so the earlier entry is gone.
    std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"/media/films\"\n";
    EXPECT_EQ(folders::videosFolder(), "/media/films");
    std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace tavo
