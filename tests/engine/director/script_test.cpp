/*
 * Checks how the timed phrases of a take become the lines of a Script. Filler-only phrases and
 * superseded retakes are left out and noted in dropped; the rest are trimmed of fillers and, when
 * the second constructor argument is true, joined into sentences. Each test builds a small take
 * with TakeBuilder, where phrases are numbered from 0 unless given an id, and compares the texts,
 * ids or times of the lines. Several pairs of cases sit just either side of a limit, so changing a
 * threshold shows up here.
 */
#include <gtest/gtest.h>

#include "engine/director/script.h"
#include "take_builder.h"

namespace tavo::Director {
namespace {

using test::TakeBuilder;

std::vector<std::string> texts(const Script& s) {
    std::vector<std::string> out;
    for (const auto& l : s.lines) out.push_back(l.text);
    return out;
}

TEST(Norm, KeepsLettersDigitsAndApostrophes) {
    // The curly apostrophe turns into the plain one, so both spellings of a word match in lookups.
    // Letters outside ASCII survive, and a token made only of punctuation becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Don\u2019t!", "don't"},
        {"\u2014", ""},
        {"Caf\u00E9,", "caf\u00E9"},
        {"10x", "10x"},
        {"I'M", "i'm"},
        {"\"GitHub\"", "github"},
        {"rock'n'roll", "rock'n'roll"},
        {"\u00BD", ""},  // a vulgar fraction is a number, not a digit
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(norm(in), out) << in;
}

TEST(Script, TranscriptWithoutSentencePunctuationMakesEveryPhraseALine) {
    TakeBuilder b;
    // With no full stop anywhere, sentence ends cannot be found, so each phrase counts as a
    // sentence start even though sentences were asked for. That is why "so", "um and" and "like"
    // are all cut.
    b.phrase(0, 1, "so we built it").phrase(1.1, 2, "um and it works").phrase(2.1, 3, "like really well");
    Script s(b.take, true);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"we built it", "it works", "really well"}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(startsSentence(i, b.take));
}

TEST(Script, OpeningFillersAreCutOnlyAtASentenceStart) {
    TakeBuilder opening;
    opening.phrase(0, 2, "Um, so, you know, we shipped it.");
    EXPECT_EQ(texts(Script(opening.take, true)), (std::vector<std::string>{"we shipped it."}));

    TakeBuilder middle;
    // "Yesterday" has no end mark and the pause is only 0.2 s, so the second phrase continues the
    // sentence and keeps its fillers.
    middle.phrase(0, 1, "Yesterday").phrase(1.2, 3.2, "Um, so, you know, we shipped it.");
    EXPECT_FALSE(startsSentence(1, middle.take));
    EXPECT_EQ(texts(Script(middle.take, true)),
              (std::vector<std::string>{"Yesterday Um, so, you know, we shipped it."}));
}

TEST(Script, FillerOnlyPhrasesAndTrailingHesitations) {
    TakeBuilder opening;
    opening.phrase(0, 1, "okay um").phrase(1.1, 2, "We ship it uh umm");
    Script a(opening.take, true);
    EXPECT_EQ(a.dropped, (std::vector<std::string>{"[0] filler"}));
    EXPECT_EQ(texts(a), (std::vector<std::string>{"We ship it"}));
    // The range is half-open over the words of the whole take: "okay um" are 0 and 1, "We ship it"
    // are 2 to 4, and the trailing "uh umm" at 5 and 6 is cut.
    EXPECT_EQ(spoken(1, opening.take), (IndexRange{2, 5}));

    TakeBuilder middle;
    middle.phrase(0, 1, "Then.").phrase(1.2, 2, "we said").phrase(2.1, 3, "okay um").phrase(3.1, 4, "and left.");
    Script b(middle.take, true);
    EXPECT_TRUE(b.dropped.empty());
    // Inside a sentence, "okay um" is not dropped as a phrase: "okay" stays as word 3 and only the
    // hesitation after it goes.
    EXPECT_EQ(texts(b), (std::vector<std::string>{"Then.", "we said okay and left."}));
    EXPECT_EQ(spoken(2, middle.take), (IndexRange{3, 4}));
}

TEST(Script, APauseOfTwoAndAHalfSecondsOpensASentence) {
    // The pause runs from the end of "tomorrow" at 2 s. 2 + 2.5 is exact in binary, so the first
    // case truly lands on the limit, which is inclusive.
    for (auto [gap, opens] : {std::pair{2.5, true}, std::pair{2.49, false}}) {
        TakeBuilder b;
        b.phrase(0, 1, "See you").phrase(1, 2, "tomorrow").phrase(2 + gap, 4 + gap, "and bring snacks.");
        EXPECT_EQ(startsSentence(2, b.take), opens) << gap;
        EXPECT_EQ(Script(b.take, true).lines.size(), opens ? 2u : 1u) << gap;
    }
}

TEST(Script, RetakesGiveWayToTheLaterVersion) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::string>> phrases;  // start, text (each 1 s long)
        std::vector<std::string> dropped;
    };
    // An unfinished phrase gives way to a later one that begins with the same words; a finished
    // one must be repeated in full, and one word is too little. The gap runs from the end of the
    // first to the start of the second and must be under 8 s: 9 - 1 = 8 is too long, 8.99 - 1 =
    // 7.99 is not. Only the next three phrases are searched.
    const std::vector<Case> cases{
        {"broken off", {{0, "I built this"}, {2, "I built this app in a week."}}, {"[0] retake of [1]"}},
        {"finished first", {{0, "I built this."}, {2, "I built this app in a week."}}, {}},
        {"one word", {{0, "Done."}, {2, "Done."}}, {}},
        {"exact repeat", {{0, "We ship weekly."}, {2, "We ship weekly."}}, {"[0] retake of [1]"}},
        {"eight seconds later", {{0, "We ship weekly."}, {9, "We ship weekly."}}, {}},
        {"just under eight", {{0, "We ship weekly."}, {8.99, "We ship weekly."}}, {"[0] retake of [1]"}},
        {"fourth after",
         {{0, "We ship weekly."}, {1.5, "One."}, {3, "Two."}, {4.5, "Three."}, {6, "We ship weekly."}},
         {}},
        {"third after",
         {{0, "We ship weekly."}, {1.5, "One."}, {3, "Two."}, {4.5, "We ship weekly."}},
         {"[0] retake of [3]"}},
    };
    for (const auto& c : cases) {
        TakeBuilder b;
        for (const auto& [start, text] : c.phrases) b.phrase(start, start + 1, text);
        // Without joining, each surviving phrase is its own line, which makes the line count below
        // a plain subtraction.
        Script s(b.take, false);
        EXPECT_EQ(s.dropped, c.dropped) << c.name;
        EXPECT_EQ(s.lines.size(), c.phrases.size() - c.dropped.size()) << c.name;
    }
}

TEST(Script, FragmentsOfOneSentenceBecomeOneLine) {
    TakeBuilder b;
    b.phrase(0, 1, "The thing is").phrase(1.2, 2, "we ship weekly").phrase(2.8, 4, "and nobody notices.");
    Script sentences(b.take, true);
    ASSERT_EQ(sentences.lines.size(), 1u);
    const Line& line = sentences.lines[0];
    EXPECT_EQ(line.phrases, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(line.text, "The thing is we ship weekly and nobody notices.");
    EXPECT_DOUBLE_EQ(line.start, 0);
    EXPECT_DOUBLE_EQ(line.end, 4);
    // 1 + 0.8 + 1.2 of speech, pauses of 0.2 and 0.8 (counted as 0.3).
    EXPECT_NEAR(line.speech, 3.0 + 0.2 + 0.3, 1e-9);
    EXPECT_EQ(line.id(), 0);
    // Any phrase of a line finds it, and the line's id is that of its first phrase.
    EXPECT_EQ(sentences.line(2)->id(), 0);
    EXPECT_FALSE(sentences.line(7));

    Script fragments(b.take, false);
    EXPECT_EQ(texts(fragments), (std::vector<std::string>{"The thing is", "we ship weekly", "and nobody notices."}));
}

TEST(Script, PhrasesAreTakenInTimeOrderAndNotesListFillersFirst) {
    TakeBuilder b;
    b.phraseWithId(5, 4, 5, "We ship weekly.").phraseWithId(3, 0, 1, "We ship weekly.").phraseWithId(9, 2, 3, "um");
    Script s(b.take, true);
    // By time the order is 3, 9, 5. Phrase 9 is still noted first, because fillers are removed
    // before retakes are looked for.
    EXPECT_EQ(s.dropped, (std::vector<std::string>{"[9] filler", "[3] retake of [5]"}));
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].id(), 5);
}

TEST(Script, RevealsAroundALine) {
    struct Case {
        std::vector<std::pair<double, double>> events;  // time, strength
        std::optional<double> time;
    };
    // The line runs from 10 to 12.
    const std::vector<Case> cases{
        {{{10.5, 0.39}}, std::nullopt},
        {{{9.0, 0.4}}, 9.0},
        {{{12.5, 0.4}}, 12.5},
        {{{8.99, 0.9}, {12.51, 0.9}}, std::nullopt},
        {{{9.5, 0.6}, {11, 0.8}, {11.5, 0.8}}, 11.0},
    };
    for (const auto& c : cases) {
        TakeBuilder b;
        b.phrase(10, 12, "Look at this.");
        for (auto [t, s] : c.events) b.reveal(t, s);
        // Falls inside the line and is stronger than the reveals, so it would win if the kind of
        // event were not checked.
        b.take.events.push_back({TakeEvent::Kind::clap, 11, std::nullopt, 1.0, std::nullopt});
        Script s(b.take, true);
        ASSERT_EQ(s.lines.size(), 1u);
        if (c.time) {
            ASSERT_TRUE(s.lines[0].reveal);
            EXPECT_DOUBLE_EQ(s.lines[0].reveal->time, *c.time);
        } else {
            EXPECT_FALSE(s.lines[0].reveal);
        }
    }
}

TEST(Script, NoLinesForAnEmptyOrBrokenTake) {
    EXPECT_TRUE(Script(TakeMap{}, true).lines.empty());
    TakeBuilder b;
    b.phrase(0, 1, "um uh");
    EXPECT_TRUE(Script(b.take, true).lines.empty());
    // A word range past the end of the words is clamped, not trusted.
    TakeBuilder c;
    c.phrase(0, 1, "We ship.");
    c.take.phrases[0].words.upper = 40;
    Script s(c.take, true);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].text, "We ship.");
}

}  // namespace
}  // namespace tavo::Director
