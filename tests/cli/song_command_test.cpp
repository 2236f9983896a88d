/*
 * Checks the `song` subcommand at two levels. The clock and column text helpers are called
 * directly, while the rest runs the built program inside a temporary folder, so relative names for
 * caches, maps and charts land there and are removed afterwards. The expected figures come from
 * one sample song at 120 BPM with 20 bars of 2 s and a drop at 24 s. Those runs cover a single
 * song with its cache, the window option and its errors, and a batch over a folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "cli/song_command.h"
#include "engine/model/json.h"
#include "engine/model/song_map.h"
#include "support/run_process.h"

namespace tavo {
namespace {

TEST(SongClock, MinutesBeforeRoundedSeconds) {
    // Minutes are split off before the seconds are rounded, so 59.97 has 0 minutes and its seconds
    // round up to 60.0, giving 0:60.0 and not 1:00.0. Both parts of a negative time carry the
    // sign, and an hour stays as 60 minutes.
    const std::vector<std::pair<double, std::string>> cases{
        {75.3, "1:15.3"}, {9.04, "0:09.0"}, {59.97, "0:60.0"}, {0, "0:00.0"}, {-75.3, "-1:-15.3"}, {3600, "60:00.0"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(SongCommand::clock(t), text) << t;
}

// Width counts UTF-16 units, not bytes: "été" is five bytes in UTF-8 but three units, so width 4
// adds one space. The note symbol needs two units; after "a" only one of the two is left, so the
// symbol is dropped whole and a space fills the gap.
TEST(SongColumn, CutsAndFillsByUtf16Units) {
    EXPECT_EQ(SongCommand::column("abc", 5), "abc  ");
    EXPECT_EQ(SongCommand::column("abcdefghijklmnopqrs", 16), "abcdefghijklmnop");
    EXPECT_EQ(SongCommand::column("0:24.0 0.91 B-", 17), "0:24.0 0.91 B-   ");
    EXPECT_EQ(SongCommand::column("\u00e9t\u00e9", 4), "\u00e9t\u00e9 ");  // one unit each
    EXPECT_EQ(SongCommand::column("a\U0001F3B5b", 2), "a ");               // the pair does not fit
}

// Each test gets a new fixture object and an empty folder, so no cache passes from one test to the
// next. The process id in the name keeps test processes running side by side apart.
class SongCommandRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("song-cmd-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // TAVO_FIXTURES must be set in the environment, because the string is built straight from
        // getenv's result.
        song = std::string(std::getenv("TAVO_FIXTURES")) + "/sample-song.wav";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    test::ProcessResult tavocut(std::vector<std::string> args) {
        args.insert(args.begin(), TAVOCUT_PATH);
        return test::runProcess(args, {.cwd = dir.string()});
    }
    std::filesystem::path dir;
    std::string song;
};

TEST_F(SongCommandRun, ReportsTheSongAndReusesItsCache) {
    auto first =
        tavocut({"song", song, "--cache", "c.json", "--out", "s.json", "--png", "chart.png", "--window", "20,8"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_search(
        first.out,
        std::regex(
            R"(^sample-song\.wav  120\.0 BPM · 20 bars of 2\.000 s, first at 0\.00 · \d+ sections · analysed in \d+\.\d s\n)")))
        << first.out;
    EXPECT_NE(first.out.find("  drop 1  0:24.0  score "), std::string::npos) << first.out;
    // The drop at 24.0 less the start at 16.0 gives the landing at 8.00 s.
    EXPECT_NE(first.out.find("  free start for a 24 s reel: song from 0:16.0, drop 0:24.0 lands at 8.00 s\n"),
              std::string::npos);
    // Window times count from the window's start: 8 s at 120 BPM holds 16 beats, and the hit at
    // 4.00 s is song time 24.0 less 20.
    EXPECT_NE(first.out.find("  window 0:20.0 + 8 s: 16 beats, bars at 0.00, 2.00, 4.00, 6.00  hit 4.00 s ("),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "c.json"));
    EXPECT_GT(std::filesystem::file_size(dir / "chart.png"), 10000u);
    const SongMap map = json::read<SongMap>(dir / "s.json");
    EXPECT_EQ(map.bars.size(), 20u);

    auto second = tavocut({"song", song, "--cache", "c.json", "--window", "20,8"});
    ASSERT_EQ(second.status, 0);
    // The analysis time differs between runs, so it is cut out before the two reports are
    // compared; everything else must be identical.
    auto withoutTime = [](const std::string& s) {
        return std::regex_replace(s, std::regex(R"(analysed in \S+ s)"), "");
    };
    EXPECT_EQ(withoutTime(first.out), withoutTime(second.out));
}

TEST_F(SongCommandRun, WindowValuesAndErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // expected standard error ("" = none)
        bool windowLine;
    };
    // Text without usable numbers only earns a warning and the run succeeds without a window, yet
    // a stray field before two numbers is accepted. Numbers that are infinite or far too large end
    // the run with status 1.
    const std::vector<Case> cases{
        {{"--window", "a,b"}, 0, "tavocut song: --window a,b is not usable as START,LENGTH; ignored\n", false},
        {{"--window", "x,30,8"}, 0, "", true},
        {{"--window", "inf,8"},
         1,
         "tavocut song: window: start and length must be finite numbers of seconds within \u00b110000000\n",
         false},
        {{"--window", "1e300,8"},
         1,
         "tavocut song: window: start and length must be finite numbers of seconds within \u00b110000000\n",
         false},
    };
    // The window is applied to the song's map whether it was just made or read back from the cache,
    // so the song is analysed once for all the cases.
    for (const auto& c : cases) {
        std::vector<std::string> args{"song", song, "--cache", "c.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tavocut(args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.out.find("  window ") != std::string::npos, c.windowLine) << c.args[1];
    }
    auto missing = tavocut({"song"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tavocut song: missing argument 1\n");
    auto bad = tavocut({"song", "nothing.wav"});
    EXPECT_EQ(bad.status, 1);
    // Only the line count is fixed here, not the wording.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    // The chart's folder is checked before the song is analysed.
    auto unwritable = tavocut({"song", song, "--png", "/nonexistent/x.png"});
    EXPECT_EQ(unwritable.err, "tavocut song: --png: missing output folder /nonexistent\n");
    EXPECT_EQ(unwritable.out, "");
}

TEST_F(SongCommandRun, BatchKeepsSongsWithOneStemApart) {
    // The empty subfolder must not produce a row of its own.
    const auto songs = dir / "songs";
    std::filesystem::create_directories(songs / "sub");
    auto empty = tavocut({"song", "--batch", songs.string()});
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(std::count(empty.out.begin(), empty.out.end(), '\n'), 1) << "header only";
    EXPECT_EQ(empty.out.rfind("file             ", 0), 0u);

    // The capital extension checks that letter case does not matter when songs are picked.
    std::filesystem::copy_file(song, songs / "b.WAV");
    // Makes two 12 s songs that share the stem "a". The shell's && gives status 0 only if both
    // conversions succeed.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + song + " -t 12 " + (songs / "a.wav").string() +
                           " && ffmpeg -v error -y -i " + song + " -t 12 " + (songs / "a.mp3").string())
                              .c_str()),
              0);
    // Has ".wav" inside its name but ends in ".txt", so it must be passed over.
    std::ofstream(songs / "notes.wav.txt") << "not audio";
    auto r = tavocut({"song", "--batch", songs.string(), "--out", "maps", "--cache", "cache"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, 17));
    // Fatal, because the rows are indexed next: one header plus three songs.
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_EQ(rows[1], "a                ");
    EXPECT_EQ(rows[2], "a                ");
    EXPECT_EQ(rows[3], "b                ");
    // In a batch, --out and --cache name folders. A stem used twice keeps its extension, so a.mp3
    // and a.wav do not overwrite each other; the single "b" is written without one.
    for (const char* name : {"a.mp3.song.json", "a.wav.song.json", "b.song.json"})
        EXPECT_TRUE(std::filesystem::exists(dir / "maps" / name)) << name;
    for (const char* name : {"a.mp3.json", "a.wav.json", "b.json"})
        EXPECT_TRUE(std::filesystem::exists(dir / "cache" / name)) << name;
}

}  // namespace
}  // namespace tavo
