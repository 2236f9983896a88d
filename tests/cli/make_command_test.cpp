/*
 * Checks the make command on two levels: its static helpers are called in-process, and the built
 * program is started as a child to see how it refuses or fails. The in-process cache test
 * redirects XDG_CACHE_HOME through a guard object, so the cache files it asks for land in a
 * scratch folder. The child runs work inside a scratch folder filled with text files under media
 * names; the tests then look at exit status, error text and which folders exist afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cli/make_command.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Points the user's caches folder at a scratch folder for one test.
struct CacheHome {
    test::TempFolder folder;
    std::string before;
    // Tells a variable that was unset from one set to an empty string; before is empty in both
    // cases, yet only the second may be written back.
    bool had;
    CacheHome() {
        const char* old = std::getenv("XDG_CACHE_HOME");
        had = old != nullptr;
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the variable changes.
        if (had) before = old;
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
    }
    // The body runs before the members are destroyed, so the environment stops naming the scratch
    // folder while that folder object still exists.
    ~CacheHome() {
        if (had)
            setenv("XDG_CACHE_HOME", before.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
};

TEST(MakeCommand, Fnv1a) {
    // With no byte to mix in, the hash is its 64-bit starting value unchanged.
    EXPECT_EQ(MakeCommand::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(MakeCommand::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(MakeCommand::fnv1a("foobar"), 0x85944171f73967e8ull);
}

TEST(MakeCommand, CacheFileFollowsTheSongsPathSizeAndTime) {
    CacheHome home;
    const fs::path song = home.folder.path() / "b.m4a";
    // The temporary stream closes at the end of the statement, so all 12 bytes are in the file
    // before its size is read; the 12 returns in the expected hash text below.
    std::ofstream(song) << "twelve bytes";
    // An hour in the past, so that the append further down moves the time by whole seconds as well
    // as the size from 12 to 13.
    fs::last_write_time(song, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto first = MakeCommand::cache(song);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), home.folder.path() / "TavoCut");
    EXPECT_TRUE(fs::is_directory(first->parent_path()));
    // The name is the hash of "path|size|seconds" in hex without leading zeros.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(fs::last_write_time(song)).time_since_epoch())
                             .count();
    // Room for the longest name: 16 hex digits, the five characters of .json and the closing zero
    // make 22.
    char hex[32];
    std::snprintf(
        hex, sizeof hex, "%llx.json",
        static_cast<unsigned long long>(MakeCommand::fnv1a(song.string() + "|12|" + std::to_string(seconds))));
    EXPECT_EQ(first->filename(), hex);
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex("[1-9a-f][0-9a-f]{0,15}\\.json")));
    // Asking again for an untouched song must give the same path, or a cached result would never
    // be found again.
    EXPECT_EQ(MakeCommand::cache(song), first);

    std::ofstream(song, std::ios::app) << "!";  // a changed song gets a new cache file
    EXPECT_NE(MakeCommand::cache(song), first);

    // A song that cannot be read hashes size and time 0.
    const fs::path missing = home.folder.path() / "gone.wav";
    std::snprintf(hex, sizeof hex, "%llx.json",
                  static_cast<unsigned long long>(MakeCommand::fnv1a(missing.string() + "|0|0")));
    EXPECT_EQ(MakeCommand::cache(missing)->filename(), hex);
}

// Both names lose folder and extension. The file name stands in for a title only when none is
// given: an empty title is still a title and stays empty.
TEST(MakeCommand, NamesAndSongText) {
    EXPECT_EQ(MakeCommand::defaultName("/x/a.mp4", "/y/b.m4a"), "a \u00b7 b");
    EXPECT_EQ(MakeCommand::songText("/y/Night Drive.m4a", std::nullopt, std::nullopt), "Night Drive");
    EXPECT_EQ(MakeCommand::songText("/y/b.m4a", "Title", std::nullopt), "Title");
    EXPECT_EQ(MakeCommand::songText("/y/b.m4a", "Title", "Artist"), "Title \u2014 Artist");
    EXPECT_EQ(MakeCommand::songText("/y/b.m4a", "", std::nullopt), "");
}

test::ProcessResult make(std::vector<std::string> args, const fs::path& cwd) {
    std::vector<std::string> argv{TAVOCUT_PATH, "make"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions o;
    o.cwd = cwd.string();
    return test::runProcess(argv, o);
}

TEST(MakeCommand, RefusesBeforeAnyWork) {
    test::TempFolder folder;
    std::ofstream(folder.path() / "take.mp4") << "not checked yet";
    std::ofstream(folder.path() / "song.wav") << "not checked yet";
    // A regular file where a folder is wanted: "a file/sub" cannot be created beneath it.
    std::ofstream(folder.path() / "a file") << "x";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{}, "tavocut make: missing argument 1\n"},
        {{"take.mp4"}, "tavocut make: missing argument 2\n"},
        {{"take.mp4", "."}, "not a regular file"},
        {{"take.mp4", "song.wav", "--out"}, "tavocut make: missing value for --out\n"},
        {{"take.mp4", "song.wav", "--out", "a file/sub"}, "a file/sub"},
        // The name is the folder's inside out/: one that climbs out of it is refused as render does.
        {{"take.mp4", "song.wav", "--name", "../x"}, "must be a plain file name"},
        {{"take.mp4", "song.wav", "--name", ".."}, "must be a plain file name"},
    };
    for (const Case& c : cases) {
        const auto r = make(c.args, folder.path());
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Exactly one newline, so the refusal is a single line with nothing before or after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
    // Where the name ../x would lead from inside out: out/../x is x in the scratch folder.
    EXPECT_FALSE(fs::exists(folder.path() / "x"));
}

// A run that fails after making its output folder takes away the folders it made and left empty,
// and only those: a folder that was there before stays, empty or not.
TEST(MakeCommand, AFailedRunTakesAwayOnlyTheFoldersItMade) {
    test::TempFolder folder;
    // Text under media names gets past the argument checks, so the run fails only later, once it
    // has an output folder to take away.
    std::ofstream(folder.path() / "take.mp4") << "not a movie";
    std::ofstream(folder.path() / "song.wav") << "not a song";
    fs::create_directories(folder.path() / "mine" / "empty");
    fs::create_directories(folder.path() / "kept");
    std::ofstream(folder.path() / "kept" / "notes.txt") << "x";
    struct Case {
        std::vector<std::string> extra;
        fs::path gone;  // made by the run, relative to the folder
        fs::path stays;
    };
    // An empty gone means the run had no folder to make. For new/deeper it is enough to look for
    // new, since its absence proves that both levels went.
    const std::vector<Case> cases{
        {{}, "out", "take.mp4"},
        {{"--out", "new/deeper"}, "new", "take.mp4"},
        {{"--out", "mine/empty"}, "", "mine/empty"},
        {{"--out", "mine/empty/inner"}, "mine/empty/inner", "mine/empty"},
        {{"--out", "kept"}, "", "kept/notes.txt"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"take.mp4", "song.wav"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = make(args, folder.path());
        SCOPED_TRACE(c.extra.empty() ? "default folder" : c.extra.back());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("tavocut make: "));
        // The empty case is tested first because joining an empty path gives the scratch folder
        // itself, which does exist.
        EXPECT_TRUE(c.gone.empty() || !fs::exists(folder.path() / c.gone)) << c.gone;
        EXPECT_TRUE(fs::exists(folder.path() / c.stays));
    }
}

}  // namespace
}  // namespace tavo
