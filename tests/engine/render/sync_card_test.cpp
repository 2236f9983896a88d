/*
 * Checks the plain-text card that tells a person how to line a song up with a finished reel. Small
 * builders make an Edit with chosen bars, song start and drop, SyncCard::text turns it into a
 * string, and two helpers cut out the part a test compares. One test pins the whole card, so a
 * change of wording or spacing shows there first, while the others vary one input at a time. The
 * last test goes through the file system and expects the written file to equal what text returns
 * for the same input.
 */
#include "engine/render/sync_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/render/timeline.h"
#include "support/files.h"

namespace tavo::Renderer {
namespace {

// The edit's own duration stays 24 even where a test passes another length to text(). The bar
// cases below expect the passed length on the card, such as 0:08.00.
Edit barsEdit(std::vector<double> bars, double songStart = 12.5, std::optional<double> drop = std::nullopt) {
    Edit e;
    e.duration = 24;
    e.fps = 30;
    e.songStart = songStart;
    e.bars = std::move(bars);
    e.drop = drop;
    return e;
}

// The end is included, with 1e-9 of slack for rounding, so every(2, 0, 24) gives 13 values. Each
// value is multiplied out from the start, so rounding errors do not add up along the list.
std::vector<double> every(double step, double from, double to) {
    std::vector<double> out;
    for (int k = 0; from + k * step <= to + 1e-9; ++k) out.push_back(from + k * step);
    return out;
}

// The drop is given in reel time, and the song time beside it adds the song's start: 8.0 + 12.5 =
// 20.50. The bar at 24 s falls on the reel's end and is not listed, which leaves twelve, wrapped
// after eight.
TEST(SyncCard, WholeCardOfAReelWithSongAndDrop) {
    const std::string card =
        SyncCard::text(barsEdit(every(2, 0, 24), 12.5, 8.0), 24.0, std::filesystem::path("/music/Night Drive.m4a"),
                       std::nullopt, 0.35f, -14.0);
    EXPECT_EQ(card,
              "Tavo Cut \u00b7 sync card\n"
              "\n"
              "Song      Night Drive\n"
              "Start     0:12.50  (song time at 0:00 of the reel)\n"
              "Length    0:24.00 \u00b7 12 bars \u00b7 120 BPM\n"
              "Drop      0:08.00 in the reel  (0:20.50 in the song)\n"
              "Volume    Camera audio 100 \u00b7 Music 35  (voice mastered to -14.0 LUFS)\n"
              "\n"
              "In Instagram: add the reel, tap Audio, pick the song, drag its start to 0:12.50, then set Music to 35.\n"
              "The posted file carries only your voice; Instagram adds and credits the song.\n"
              "\n"
              "Bars (reel time)\n"
              "0:00.00  0:02.00  0:04.00  0:06.00  0:08.00  0:10.00  0:12.00  0:14.00\n"
              "0:16.00  0:18.00  0:20.00  0:22.00\n");
}

std::string lineStarting(const std::string& card, const std::string& prefix) {
    std::istringstream in(card);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "<none>";
}

std::string afterBars(const std::string& card) {
    const auto at = card.find("Bars (reel time)\n");
    return at == std::string::npos ? "<none>" : card.substr(at + 17);
}

TEST(SyncCard, SongNameVolumeAndLoudnessLines) {
    const Edit e = barsEdit(every(2, 0, 24));
    const std::filesystem::path song = "/x/b.m4a";
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, std::nullopt, std::nullopt, 0.35f, std::nullopt), "Song"),
              "Song      \u2014");
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, std::nullopt, 0.35f, std::nullopt), "Song"), "Song      b");
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, "Title \u2014 Artist", 0.35f, std::nullopt), "Song"),
              "Song      Title \u2014 Artist");
    // An empty title still counts as given: the file's name "b" does not take its place.
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, "", 0.35f, std::nullopt), "Song"), "Song      ");
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, std::nullopt, 1.0f, std::nullopt), "Volume"),
              "Volume    Camera audio 100 \u00b7 Music 100");
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, std::nullopt, 0.35f, -13.96), "Volume"),
              "Volume    Camera audio 100 \u00b7 Music 35  (voice mastered to -14.0 LUFS)");
    EXPECT_EQ(lineStarting(SyncCard::text(e, 24, song, std::nullopt, 0.35f, std::nullopt), "Drop"), "<none>");
}

TEST(SyncCard, TypicalBarAndKeptBars) {
    struct Case {
        std::vector<double> bars;
        double duration;
        std::string length;  // the "Length" line
        std::string barLines;
    };
    // The bar count is the reel's length over the typical bar, not the number of times listed. In
    // the second case the gaps are 1.9, 2.0, 2.1 and 2.2, so the typical bar is 2.1 s: 8.4 / 2.1 =
    // 4 bars though five are listed, and 4 * 60 / 2.1 = 114.3 prints as 114 BPM.
    const std::vector<Case> cases{
        // Median of an odd count of lengths 1.9, 2.0, 2.1 is 2.0; of an even count the upper middle.
        {{0, 1.9, 3.9, 6.0},
         8,
         "Length    0:08.00 \u00b7 4 bars \u00b7 120 BPM",
         "0:00.00  0:01.90  0:03.90  0:06.00\n"},
        {{0, 1.9, 3.9, 6.0, 8.2},
         8.4,
         "Length    0:08.40 \u00b7 4 bars \u00b7 114 BPM",
         "0:00.00  0:01.90  0:03.90  0:06.00  0:08.20\n"},
        // A bar a hair before zero is kept and printed at 0:00.00; one at the very end is not.
        {{-0.005, 2, 4}, 4.0, "Length    0:04.00 \u00b7 2 bars \u00b7 120 BPM", "0:00.00  0:02.00\n"},
        // Fewer than two kept bars: no tempo; no bars at all: nothing after the heading.
        {{1.0}, 10, "Length    0:10.00", "0:01.00\n"},
        {{}, 10, "Length    0:10.00", ""},
        {{-1.0, 30.0}, 10, "Length    0:10.00", ""},
        // Bars written twice must not give an infinite tempo: only gaps that move forward count.
        {{0, 0, 0, 0}, 10, "Length    0:10.00", "0:00.00  0:00.00  0:00.00  0:00.00\n"},
        {{0, 2, 2, 4, 4, 6},
         8,
         "Length    0:08.00 \u00b7 4 bars \u00b7 120 BPM",
         "0:00.00  0:02.00  0:02.00  0:04.00  0:04.00  0:06.00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string card = SyncCard::text(barsEdit(c.bars), c.duration, std::nullopt, std::nullopt, 0.35f, -14.0);
        EXPECT_EQ(lineStarting(card, "Length"), c.length);
        EXPECT_EQ(afterBars(card), c.barLines);
        // The card's fixed wording holds neither "inf" nor "nan", so a match could only come from
        // a badly formatted number.
        EXPECT_EQ(card.find("inf"), std::string::npos);
        EXPECT_EQ(card.find("nan"), std::string::npos);
    }
}

// A waltz's bar holds three beats: the tempo comes from the beats, not from four beats a bar.
TEST(SyncCard, TempoFromTheBeatsOfABarOfThree) {
    // A beat of 0.375 s gives 60 / 0.375 = 160 BPM, while four beats to a bar of 1.125 s would
    // give 213.
    Edit e = barsEdit(every(1.125, 0, 9));
    e.beats = every(0.375, 0, 9);
    EXPECT_EQ(lineStarting(SyncCard::text(e, 9, std::nullopt, std::nullopt, 0.35f, -14.0), "Length"),
              "Length    0:09.00 \u00b7 8 bars \u00b7 160 BPM");
}

TEST(SyncCard, Clock) {
    EXPECT_EQ(SyncCard::clock(0), "0:00.00");
    EXPECT_EQ(SyncCard::clock(-3), "0:00.00");
    EXPECT_EQ(SyncCard::clock(12.5), "0:12.50");
    EXPECT_EQ(SyncCard::clock(61.25), "1:01.25");
    EXPECT_EQ(SyncCard::clock(119.996), "1:60.00");
    EXPECT_EQ(SyncCard::clock(std::nan("")), "0:00.00");
    // An edit's drop or song start may hold more minutes than a 64-bit integer.
    EXPECT_EQ(SyncCard::clock(6e20), "10000000000000000000:00.00");
}

TEST(SyncCard, WriteReplacesAnOlderCardWhole) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tavo-sync-card-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "reel.sync.txt";
    { std::ofstream(file) << "an older card that is longer than anything written now\n" << std::string(5000, 'x'); }
    Timeline timeline;
    timeline.duration = 24;
    SyncCard::write(barsEdit(every(2, 0, 24)), timeline, std::nullopt, std::nullopt, 0.35f, -14.0, file);
    // The older card is over 5000 characters long, so any of its tail left behind would break this
    // equality.
    EXPECT_EQ(test::readFile(file),
              SyncCard::text(barsEdit(every(2, 0, 24)), 24, std::nullopt, std::nullopt, 0.35f, -14.0));
    // Only the card itself may remain in the folder; a helper file left beside it would raise the
    // count to 2.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::Renderer
