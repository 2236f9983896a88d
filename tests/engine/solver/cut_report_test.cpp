/*
 * Checks the text table that Solver::report prints for an edit against figures worked out by hand.
 * Each test fills an Edit from clips and moves, pairs it with a take of word times, and compares
 * the whole text or chosen pieces of it. Words carry take times while cuts, beats and moves carry
 * reel times, so the expected figures rest on the voice clips that map one to the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/solver/solver.h"

namespace tavo {
namespace {

Clip clip(double from, double to, double at, double speed = 1) { return Clip{Span{from, to}, at, speed}; }
Move move(Move::Kind kind, double start, double end, double from, double to) {
    return Move{kind, start, end, from, to, std::nullopt};
}

TakeMap wordsTake(std::vector<Word> words) {
    TakeMap take;
    take.words = std::move(words);
    take.duration = 10;
    take.fps = 30;
    return take;
}

TEST(SolverCutReport, RowsTellCutKindBeatErrorVoiceLeadScaleDropAndWords) {
    const TakeMap take = wordsTake({{"Hello,", 1.0, 1.3, 1},
                                    {"world.", 1.4, 1.7, 1},
                                    {"Second", 5.0, 5.3, 1},
                                    {"part", 5.4, 5.6, 1},
                                    {"here.", 5.7, 6.0, 1}});
    Edit edit;
    edit.duration = 6;
    edit.fps = 30;
    edit.songStart = 12;
    edit.bars = {0, 2, 4};
    // Twelve beats from 0 to 5.5 s; those at 0, 2 and 4 are also bars, which is what puts the B
    // after the beat error of rows 1 and 3.
    for (int i = 0; i < 12; ++i) edit.beats.push_back(i * 0.5);
    edit.drop = 4.0;
    // Row 1 resumes the source at 3.0 where row 0 left it, so it is a frame cut; row 2 jumps from
    // 4.0 to 5.0, a seam; row 3 spans no source time, a hold. 119 / 30 is one frame before the
    // drop at 4.0, hence its -33 ms.
    edit.picture = {clip(1.0, 3.0, 0.0), clip(3.0, 4.0, 2.0333), clip(5.0, 5.5, 3.0334), clip(5.5, 5.5, 119 / 30.0)};
    // The second clip puts take time 4.9 at reel 3.0, so "Second" (5.0) is heard at 3.1, 67 ms
    // after the cut at 3.0334. "here." ends at 6.0 in the take, reel 4.1, which leaves 1.90 s.
    edit.voice = {clip(0.9, 1.8, 0.0), clip(4.9, 6.1, 3.0)};
    // Both punches cover the cut at 3.97 s; its row is expected to show the 1.12 of the earlier
    // one, not 1.16.
    edit.moves = {move(Move::Kind::punch, 3.0, 4.0, 1.12, 1.12), move(Move::Kind::flash, 119 / 30.0, 4.0333, 1, 0),
                  move(Move::Kind::punch, 119 / 30.0, 4.1667, 1.16, 1),
                  move(Move::Kind::shake, 119 / 30.0, 4.1667, 1, 0)};
    edit.captions.resize(3);
    const std::string expected =
        "reel 6.00 s = 3 bars \u00b7 song from 12.00 s \u00b7 30 fps\n"
        "drop at reel 4.00 s (song 16.00 s)\n"
        "  #  reel           source           cut    beat err  voice lead  scale  says\n"
        "  0   0.00\u2013 2.03    1.00\u2013  3.00  start                         1.00   Hello, world.\n"
        "  1   2.03\u2013 3.03    3.00\u2013  4.00  frame    +33 ms B              1.00   \n"
        "  2   3.03\u2013 3.97    5.00\u2013  5.50  seam     +33 ms     -67 ms     1.12   Second part here.\n"
        "  3   3.97\u2013 6.00    5.50\u2013  5.50  hold     -33 ms B              1.12   \u25c6 DROP  \n"
        "voice: 2 clips \u00b7 last word ends 1.90 s before the end \u00b7 3 captions \u00b7 4 moves (1 flash, 1 "
        "shake, 2 punch)\n";
    EXPECT_EQ(Solver::report(edit, take), expected);
}

TEST(SolverCutReport, AnEmptyEditPrintsOnlyItsFrame) {
    Edit edit;
    edit.duration = 6;
    edit.fps = 30;
    // With no words heard, the last word's end counts as 0, so all 6 s are reported as left over.
    EXPECT_EQ(Solver::report(edit, TakeMap{}),
              "reel 6.00 s = 0 bars \u00b7 song from 0.00 s \u00b7 30 fps\n"
              "  #  reel           source           cut    beat err  voice lead  scale  says\n"
              "voice: 0 clips \u00b7 last word ends 6.00 s before the end \u00b7 0 captions \u00b7 0 moves ()\n");
}

TEST(SolverCutReport, AtMostSevenWordsAreListedAndMoveCountsSortAsText) {
    std::vector<Word> words;
    // The eighth word, w7, starts at 4.5 s, inside the voice clip, so only the limit of seven
    // keeps it out. The spaces around each word must be trimmed for the search below to match.
    for (int i = 0; i < 8; ++i) words.push_back({" w" + std::to_string(i) + " ", 1.0 + i * 0.5, 1.3 + i * 0.5, 1});
    Edit edit;
    edit.duration = 6;
    edit.fps = 30;
    edit.picture = {clip(1, 7, 0)};
    edit.voice = {clip(1, 5, 0)};
    // These moves lie past the reel's 6 s and still count. "10 punch" precedes "2 flash" because
    // the character 1 sorts before 2.
    for (int i = 0; i < 10; ++i) edit.moves.push_back(move(Move::Kind::punch, 10, 11, 1.12, 1.12));
    for (int i = 0; i < 2; ++i) edit.moves.push_back(move(Move::Kind::flash, 10, 11, 1, 0));
    const std::string report = Solver::report(edit, wordsTake(words));
    EXPECT_NE(report.find("   w0 w1 w2 w3 w4 w5 w6\n"), std::string::npos) << report;
    EXPECT_NE(report.find("12 moves (10 punch, 2 flash)\n"), std::string::npos) << report;
}

// The report reads any edit, also hand-written ones: clips of no or negative speed, a missing
// frame rate or a frozen first clip give a table, not a fault.
TEST(SolverCutReport, OddEditsStillReport) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TakeMap take = wordsTake({{"a", 1.0, 1.3, 1}, {"b", 2.0, 2.3, 1}});
    Edit edit;
    edit.duration = 3;
    edit.fps = 0;
    edit.drop = 1.0;
    edit.beats = {0.5};
    edit.picture = {clip(2, 2, 0, 0), clip(1, 2, 1, -1), clip(2, 3, 2, nan)};
    edit.voice = {clip(0.9, 2.5, 0, 0), clip(2.0, 2.4, 2.5, -2)};
    const std::string report = Solver::report(edit, take);
    // Searching backwards from position 0 can match only at the very start, so this pins the first
    // line.
    EXPECT_EQ(report.rfind("reel 3.00 s = 0 bars \u00b7 song from 0.00 s \u00b7 0 fps\n", 0), 0u) << report;
    EXPECT_NE(report.find("  2   2.00\u2013 3.00    2.00\u2013  3.00  frame"), std::string::npos) << report;
    EXPECT_NE(report.find("voice: 2 clips"), std::string::npos);
}

}  // namespace
}  // namespace tavo
