/*
 * Writes sample documents as JSON, reads them back and compares them, so that a field lost,
 * renamed or rounded on the way is noticed. The sample builders supply filled-in values that
 * several tests then change, throughFile takes them through a real file, and keysOf shows which
 * top-level keys were written. Other tests fix the exact text, which values may be absent, what is
 * refused with DocumentError, and how spans, clips, hashes and the conversions from a story
 * behave. The full round trips compare field by field before the whole-value ==, so a failure
 * names the field.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

#include "engine/model/brand.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/song_map.h"
#include "engine/model/story.h"
#include "engine/model/take_map.h"
#include "support/files.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The top-level keys of a written document, in the order they were written.
std::vector<std::string> keysOf(const std::string& text) {
    // This relies on two-space indentation: in a written object, a line break, two spaces and a
    // quote can begin only a top-level key, as deeper ones are indented further. String values
    // cannot imitate it, because JSON writes a line break inside them as an escape. A key that
    // itself held an escaped quote would be cut short.
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
        const std::size_t start = pos + 4;
        keys.push_back(text.substr(start, text.find('"', start) - start));
        pos = start;
    }
    return keys;
}

// Writes to a file and reads it back.
template <class T>
T throughFile(const T& value, const char* name) {
    test::TempFolder dir;
    json::write(value, dir / name);
    return json::read<T>(dir / name);
}

TakeMap sampleTake() {
    TakeMap t;
    t.source = "/home/me/Videos/take 1.mp4";
    t.duration = 12.34;
    t.width = 1080;
    t.height = 1920;
    t.fps = 29.97;
    t.words = {{"So", 0.5, 0.7, 0.91}, {"this", 0.7, 0.9, 0.88}, {"is", 0.9, 1.0, 0.99}, {"it.", 1.0, 1.4, 0.5},
               {"Now", 3.0, 3.2, 0.7}, {"watch", 3.2, 3.5, 0.8}, {"this", 3.5, 3.7, 0.9}};
    // Word ranges leave out their end: {0, 4} is words 0 to 3, from "So" at 0.5 to the end of
    // "it." at 1.4, and {4, 7} is the remaining three.
    t.phrases = {{0, "So this is it.", 0.5, 1.4, {0, 4}}, {10001, "Now watch this", 3.0, 3.7, {4, 7}}};
    t.events = {{TakeEvent::Kind::reveal, 2.0, 2.8, 0.6, Rect{0.1, 0.2, 0.5, 0.25}},
                {TakeEvent::Kind::clap, 2.5, std::nullopt, 0.9, std::nullopt},
                {TakeEvent::Kind::faceOut, 11.0, std::nullopt, 1.0, std::nullopt}};
    t.hz = 10;
    // Three samples per track are enough here: a round trip does not need them to fill 12.34
    // seconds at 10 a second.
    t.screen = {0, 0.25, 0.5};
    t.voice = {0.1, 1, 0};
    t.face = {1, 1, 0.5};
    t.focus = {std::nullopt, Rect{0, 0, 1, 1}, std::nullopt};
    return t;
}

// A field added to TakeMap needs its own line here; the closing == only tells that something
// differs, not what.
void expectSameTake(const TakeMap& a, const TakeMap& b) {
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.fps, b.fps);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.phrases, b.phrases);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.hz, b.hz);
    EXPECT_EQ(a.screen, b.screen);
    EXPECT_EQ(a.voice, b.voice);
    EXPECT_EQ(a.face, b.face);
    EXPECT_EQ(a.focus, b.focus);
    EXPECT_TRUE(a == b);
}

TEST(TakeMapDocument, RoundTripsThroughAFile) {
    const TakeMap t = sampleTake();
    expectSameTake(throughFile(t, "take.json"), t);
}

TEST(TakeMapDocument, WrittenForm) {
    const std::string text = json::toText(sampleTake());
    // Keys come out in alphabetical order, which keeps the layout the same from one write to the
    // next.
    EXPECT_THAT(keysOf(text), ElementsAre("duration", "events", "face", "focus", "fps", "height", "hz", "phrases",
                                          "screen", "source", "voice", "width", "words"));
    // A phrase over words 4, 5 and 6 is the pair [4, 7]; the slash of the path is escaped.
    EXPECT_THAT(text, HasSubstr("\"words\": [\n        4,\n        7\n      ]"));
    EXPECT_THAT(text, HasSubstr(R"("source": "\/home\/me\/Videos\/take 1.mp4")"));
    // A clap has only kind, strength and time; absent focus entries are null.
    EXPECT_THAT(text, HasSubstr("{\n      \"kind\": \"clap\",\n      \"strength\": 0.9,\n"
                                "      \"time\": 2.5\n    }"));
    EXPECT_THAT(text, HasSubstr("\"focus\": [\n    null,\n    {"));
}

TEST(TakeMapDocument, EmptyTakeAndAllAbsentFocusRoundTrip) {
    TakeMap t;
    t.source = "/t.mp4";
    // Null entries keep their place, so the track still has three samples after reading; dropping
    // them would shift later ones in time.
    t.focus = {std::nullopt, std::nullopt, std::nullopt};
    const std::string text = json::toText(t);
    EXPECT_THAT(text, HasSubstr("\"focus\": [\n    null,\n    null,\n    null\n  ]"));
    expectSameTake(json::fromText<TakeMap>(text), t);
}

TEST(TakeMapDocument, FileWithoutFocusFailsToRead) {
    json::Value v = toJson(sampleTake());
    // Entries of focus may be null, yet the key itself must be there; its absence is an error, not
    // an empty track.
    v.erase("focus");
    EXPECT_THROW(json::fromText<TakeMap>(json::dump(v, "take.json")), DocumentError);
}

TEST(SpanAndClip, ContainmentDurationAndLength) {
    // A span holds its start but not its end, so neighbours such as 2 to 5 and 5 to 8 share no
    // moment.
    const Span s{2, 5};
    EXPECT_TRUE(s.contains(2));
    EXPECT_TRUE(s.contains(4.999));
    EXPECT_FALSE(s.contains(5));
    EXPECT_FALSE(s.contains(1.999));
    EXPECT_EQ(s.duration(), 3);
    // A reversed span is kept as given, not swapped or clamped: its duration is 2 - 5 = -3 and it
    // contains nothing, since no time is both at least 5 and below 2.
    const Span reversed{5, 2};
    EXPECT_EQ(reversed.start, 5);
    EXPECT_EQ(reversed.duration(), -3);
    EXPECT_FALSE(reversed.contains(3));

    // Length is the source duration over the speed: 2 / 2 = 1 and 2 / 0.5 = 4. An empty source at
    // speed 0 would give 0 / 0, which is not a number, yet 0 is expected.
    struct Case {
        Span src;
        double speed;
        double length;
    } cases[] = {{{10, 12}, 2, 1}, {{10, 12}, 0.5, 4}, {{10, 10}, 3, 0}, {{10, 10}, 0, 0}};
    // The extra parentheses keep the macro from taking the commas inside the braces as separate
    // arguments.
    for (const auto& c : cases) EXPECT_EQ((Clip{c.src, 0, c.speed}.length()), c.length);
}

TEST(RecordValues, EqualValuesHashAlike) {
    std::unordered_map<TakeEvent::Kind, int> byKind{{TakeEvent::Kind::reveal, 1}};
    EXPECT_EQ(byKind.at(TakeEvent::Kind::reveal), 1);

    std::unordered_set<TakeEvent> events;
    events.insert({TakeEvent::Kind::reveal, 1, std::nullopt, 0.5, Rect{0, 0, 1, 1}});
    EXPECT_TRUE(events.count({TakeEvent::Kind::reveal, 1, std::nullopt, 0.5, Rect{0, 0, 1, 1}}));
    // Only the end differs, absent against 1.0, and that is enough to make it another event.
    EXPECT_FALSE(events.count({TakeEvent::Kind::reveal, 1, 1.0, 0.5, Rect{0, 0, 1, 1}}));

    // 0.0 and -0.0 compare equal but differ in their sign bit, so a hash over the raw bytes could
    // put them in different buckets and miss the match.
    std::unordered_set<Span> spans{{0.0, 1}};
    EXPECT_TRUE(spans.count({-0.0, 1}));  // equal by value, so found
    std::unordered_set<Callout> callouts{{3, "t", "b", "sparkles"}};
    EXPECT_TRUE(callouts.count({3, "t", "b", "sparkles"}));
    std::unordered_set<Move> moves{{Move::Kind::zoomTo, 0, 1, 1, 2, Rect{0.1, 0.1, 0.5, 0.5}}};
    EXPECT_FALSE(moves.count({Move::Kind::zoomTo, 0, 1, 1, 2}));
    std::unordered_set<Correction> corrections{{"tavo", "Tavo", std::nullopt}};
    // An absent phrase and phrase 0 are different values, so 0 cannot stand for none.
    EXPECT_FALSE(corrections.count({"tavo", "Tavo", 0}));
    std::unordered_set<Drop> drops{{30, 0.8, std::nullopt, Span{29, 30}}};
    EXPECT_TRUE(drops.count({30, 0.8, std::nullopt, Span{29, 30}}));
}

SongMap sampleSong() {
    SongMap s;
    s.source = "/music/song.wav";
    s.duration = 180.5;
    s.bpm = 120;
    s.beats = {0.5, 1.0, 1.5};
    s.bars = {0.5, 2.5};
    s.sections = {{0, 30.2}, {30.2, 180.5}};
    s.phrases = {{0.5, 16.5}};
    // The first drop carries its optional build and gap, with the gap ending right at the drop at
    // 30.2; the second leaves both out.
    s.drops = {{30.2, 0.913, 0.4, Span{29.7, 30.2}}, {90.1, 0.5}};
    s.energy = {0.1, 0.2};
    s.drums = {0, 1};
    s.bass = {0.3, 0.3};
    s.vocal = {0, 0};
    s.loudness = {0.4, 0.9};
    return s;
}

TEST(SongMapDocument, RoundTripsWithAndWithoutTitle) {
    SongMap s = sampleSong();
    // The first pass has no title or artist, the second sets both; absent ones are left out of the
    // text, not written as null.
    for (int withTitle = 0; withTitle < 2; ++withTitle) {
        if (withTitle) {
            s.title = "Song";
            s.artist = "Band";
        }
        const std::string text = json::toText(s);
        EXPECT_EQ(text.find("\"title\"") != std::string::npos, withTitle == 1);
        EXPECT_EQ(text.find("\"artist\"") != std::string::npos, withTitle == 1);
        const SongMap back = throughFile(s, "song.json");
        EXPECT_EQ(back.source, s.source);
        EXPECT_EQ(back.title, s.title);
        EXPECT_EQ(back.artist, s.artist);
        EXPECT_EQ(back.duration, s.duration);
        EXPECT_EQ(back.bpm, s.bpm);
        EXPECT_EQ(back.beats, s.beats);
        EXPECT_EQ(back.bars, s.bars);
        EXPECT_EQ(back.sections, s.sections);
        EXPECT_EQ(back.phrases, s.phrases);
        EXPECT_EQ(back.drops, s.drops);
        EXPECT_EQ(back.hz, s.hz);
        EXPECT_EQ(back.energy, s.energy);
        EXPECT_EQ(back.drums, s.drums);
        EXPECT_EQ(back.bass, s.bass);
        EXPECT_EQ(back.vocal, s.vocal);
        EXPECT_EQ(back.loudness, s.loudness);
        EXPECT_TRUE(back == s);
    }
}

TEST(SongMapDocument, DropsAndMissingLoudness) {
    SongMap s = sampleSong();
    // In alphabetical order build and gap would come before score, so a brace directly followed by
    // score shows that neither was written.
    const std::string text = json::toText(s);
    // The second drop has neither build nor gap.
    EXPECT_THAT(text, HasSubstr("{\n      \"score\": 0.5,\n      \"time\": 90.1\n    }"));
    s.drops.clear();
    EXPECT_THAT(json::toText(s), HasSubstr("\"drops\": [],"));
    EXPECT_TRUE(json::fromText<SongMap>(json::toText(s)).drops.empty());

    // The same song was just read without error, so the exception below comes from the missing
    // key.
    json::Value v = toJson(s);
    v.erase("loudness");
    EXPECT_THROW(json::fromText<SongMap>(v.dump()), DocumentError);
}

TEST(PlanDocument, FullAndMinimalPlansRoundTrip) {
    // Every optional value is filled in here and none in the minimal plan below, so the two mark
    // the largest and smallest set of keys.
    Plan full{4,
              {7, 9},
              9,
              12.25,
              11,
              "Stop doing this",
              {"build", "faster"},
              "Faster builds",
              "I halved my build.",
              {"dev", "build"},
              "foundation-models"};
    Plan back = throughFile(full, "plan.json");
    EXPECT_EQ(back.hook, 4);
    EXPECT_EQ(back.body, full.body);
    EXPECT_EQ(back.payoff, 9);
    EXPECT_EQ(back.payoffEvent, 12.25);
    EXPECT_EQ(back.loopLine, 11);
    EXPECT_EQ(back.onScreenHook, full.onScreenHook);
    EXPECT_EQ(back.emphasis, full.emphasis);
    EXPECT_EQ(back.title, full.title);
    EXPECT_EQ(back.caption, full.caption);
    EXPECT_EQ(back.hashtags, full.hashtags);
    EXPECT_EQ(back.model, full.model);
    EXPECT_TRUE(back == full);
    EXPECT_THAT(keysOf(json::toText(full)), ElementsAre("body", "caption", "emphasis", "hashtags", "hook", "loopLine",
                                                        "model", "onScreenHook", "payoff", "payoffEvent", "title"));

    Plan minimal{1, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, "t", "c", {}, "heuristic"};
    // The optional keys vanish, while empty lists such as body and hashtags are still written.
    EXPECT_THAT(keysOf(json::toText(minimal)),
                ElementsAre("body", "caption", "emphasis", "hashtags", "hook", "model", "title"));
    back = json::fromText<Plan>(json::toText(minimal));
    EXPECT_FALSE(back.payoff || back.payoffEvent || back.loopLine || back.onScreenHook);
}

Edit sampleEdit() {
    Edit e;
    // 64 / 3 needs 17 significant digits to read back as the same double, so rounding in the
    // writer would make the exact comparison fail.
    e.duration = 21.333333333333332;
    e.fps = 30;
    e.songStart = 42.5;
    e.bars = {0, 2, 4};
    e.beats = {0, 0.5, 1};
    e.drop = 8;
    // The first clip fills 0 to 1.5, where the second starts; the second is empty, 5.0 to 5.0, and
    // must survive as it is.
    e.picture = {{{1.5, 3.0}, 0, 1}, {{5.0, 5.0}, 1.5, 1}};
    e.voice = {{{1.5, 3.0}, 0, 1.25}};
    e.moves = {{Move::Kind::punch, 0, 0.4, 1.0, 1.12},
               {Move::Kind::zoomTo, 2, 4, 1, 1.6, Rect{0.25, 0.3, 0.4, 0.2}},
               {Move::Kind::dim, 4, 5, 0, 0.5}};
    e.captions = {{"Stop doing this", 0, 2, Caption::Style::hook, {"stop"}},
                  {"builds", 2, 2.5, Caption::Style::word, {}}};
    e.style = "keynote";
    return e;
}

TEST(EditDocument, RoundTripsThroughAFile) {
    const Edit e = sampleEdit();
    const Edit back = throughFile(e, "edit.json");
    EXPECT_EQ(back.duration, e.duration);
    EXPECT_EQ(back.fps, e.fps);
    EXPECT_EQ(back.songStart, e.songStart);
    EXPECT_EQ(back.bars, e.bars);
    EXPECT_EQ(back.beats, e.beats);
    EXPECT_EQ(back.drop, e.drop);
    EXPECT_EQ(back.picture, e.picture);
    EXPECT_EQ(back.voice, e.voice);
    EXPECT_EQ(back.moves, e.moves);
    EXPECT_EQ(back.captions, e.captions);
    EXPECT_EQ(back.style, e.style);
    EXPECT_TRUE(back == e);
}

TEST(EditDocument, NamesOptionalFocusAndNullDrop) {
    Edit e = sampleEdit();
    // Doubles keep a decimal point even when whole, so the punch's 1 is written as 1.0 and its 0
    // as 0.0.
    const std::string text = json::toText(e);
    EXPECT_THAT(text, HasSubstr("\"kind\": \"zoomTo\""));
    EXPECT_THAT(text, HasSubstr("\"style\": \"hook\""));
    // The punch has no focus key at all.
    EXPECT_THAT(text, HasSubstr("\"from\": 1.0,\n      \"kind\": \"punch\",\n      \"start\": 0.0,"
                                "\n      \"to\": 1.12\n    }"));

    json::Value v = toJson(e);
    v["drop"] = nullptr;
    EXPECT_FALSE(json::fromText<Edit>(v.dump()).drop.has_value());
    // drop is still null, which was just read without error, so the exception can come only from
    // the unknown kind.
    v["moves"][0]["kind"] = "zoom";
    EXPECT_THROW(json::fromText<Edit>(v.dump()), DocumentError);
    EXPECT_STREQ(name(Move::Kind::zoomTo), "zoomTo");
    EXPECT_EQ(moveKindNamed("dim"), Move::Kind::dim);
    EXPECT_EQ(captionStyleNamed("Title"), std::nullopt);
    EXPECT_EQ(takeEventKindNamed("faceIn"), TakeEvent::Kind::faceIn);
}

Story sampleStory() {
    Story s;
    s.corrections = {{"tabo", "Tavo", 3}, {"get hub", "GitHub", std::nullopt}};
    s.keep = {4, 7, 9};
    s.payoff = 9;
    s.headline = {"I hated editing reels.", "So my laptop does it now."};
    // The dash is outside ASCII, so this also checks that UTF-8 text survives.
    s.windowTitle = "Tavo — take 3";
    s.callouts = {{7, "Cut in seconds", "No timeline needed.", "bolt.fill"}};
    s.title = "Reels without editing";
    s.caption = "Built this over the weekend";
    s.hashtags = {"buildinpublic"};
    s.trims = std::vector<Trim>{{7, {"the first piece", "the last piece"}}};
    s.flags = std::vector<std::string>{"ten times faster"};
    return s;
}

TEST(StoryDocument, RoundTripsWithAndWithoutOptionalParts) {
    Story s = sampleStory();
    // The second pass empties the optional parts; the keys of trims and flags must then disappear,
    // and reading must bring them back as absent, not as empty lists.
    for (int bare = 0; bare < 2; ++bare) {
        if (bare) {
            s.payoff.reset();
            s.trims.reset();
            s.flags.reset();
        }
        const std::string text = json::toText(s);
        EXPECT_EQ(text.find("\"trims\"") == std::string::npos, bare == 1);
        EXPECT_EQ(text.find("\"flags\"") == std::string::npos, bare == 1);
        const Story back = throughFile(s, "story.json");
        EXPECT_EQ(back.corrections, s.corrections);
        EXPECT_EQ(back.keep, s.keep);
        EXPECT_EQ(back.payoff, s.payoff);
        EXPECT_EQ(back.headline, s.headline);
        EXPECT_EQ(back.windowTitle, s.windowTitle);
        EXPECT_EQ(back.callouts, s.callouts);
        EXPECT_EQ(back.title, s.title);
        EXPECT_EQ(back.caption, s.caption);
        EXPECT_EQ(back.hashtags, s.hashtags);
        EXPECT_EQ(back.trims, s.trims);
        EXPECT_EQ(back.flags, s.flags);
        EXPECT_TRUE(back == s);
    }
    // A correction without a phrase has only heard and meant.
    EXPECT_EQ(toJson(Correction{"get hub", "GitHub", std::nullopt}).size(), 2u);
}

TEST(StoryDocument, ConvertsToAPlan) {
    // The first kept number becomes the hook and the rest the body: 4, 7, 9 gives hook 4 and body
    // 7, 9. Headline lines are joined with one space. With nothing kept the hook is 0 and the body
    // empty, so a hook of 0 does not by itself tell whether anything was kept.
    struct Case {
        std::vector<std::int64_t> keep;
        std::optional<std::int64_t> payoff;
        std::vector<std::string> headline;
        std::int64_t hook;
        std::vector<std::int64_t> body;
        std::string onScreenHook;
    } cases[] = {
        {{4, 7, 9}, 9, {"Line one", "line two"}, 4, {7, 9}, "Line one line two"},
        {{5}, std::nullopt, {"Only"}, 5, {}, "Only"},
        {{}, std::nullopt, {}, 0, {}, ""},
    };
    for (const auto& c : cases) {
        Story s = sampleStory();
        s.keep = c.keep;
        s.payoff = c.payoff;
        s.headline = c.headline;
        const Plan p = s.plan();
        EXPECT_EQ(p.hook, c.hook);
        EXPECT_EQ(p.body, c.body);
        EXPECT_EQ(p.payoff, c.payoff);
        EXPECT_FALSE(p.payoffEvent);
        EXPECT_FALSE(p.loopLine);
        EXPECT_EQ(p.onScreenHook, c.onScreenHook);
        EXPECT_TRUE(p.emphasis.empty());
        EXPECT_EQ(p.title, s.title);
        EXPECT_EQ(p.caption, s.caption);
        EXPECT_EQ(p.hashtags, s.hashtags);
        EXPECT_EQ(p.model, "story");
    }
    Story empty = sampleStory();
    // With no headline the hook text is present but empty, so its key is still written; an absent
    // payoff drops its key.
    empty.headline.clear();
    EXPECT_THAT(json::toText(empty.plan()), HasSubstr("\"onScreenHook\": \"\","));
    empty.payoff.reset();
    EXPECT_THAT(json::toText(empty.plan()), Not(HasSubstr("\"payoff\"")));
}

TEST(StoryDocument, ConvertsToACopy) {
    const Story s = sampleStory();
    const PromoCopy c = s.copy();
    EXPECT_EQ(c.headline, s.headline);
    EXPECT_EQ(c.windowTitle, s.windowTitle);
    EXPECT_EQ(c.callouts, s.callouts);
    // The sample story has corrections, but they are not turned into fixes.
    EXPECT_TRUE(c.fixes.empty());
    EXPECT_EQ(c.model, "story");
    EXPECT_THAT(json::toText(c), HasSubstr("\"fixes\": {},"));
}

TEST(PromoCopyDocument, RoundTripsWithFixes) {
    PromoCopy c{{"Line one", "Line two"},
                "Terminal",
                {{3, "Shipped", "It works.", "checkmark"}, {5, "Fast", "Really.", "bolt.fill"}},
                {{"get hub", "GitHub"}, {"tabo", "Tavo"}},
                "copywriter"};
    const PromoCopy back = throughFile(c, "copy.json");
    EXPECT_EQ(back.headline, c.headline);
    EXPECT_EQ(back.windowTitle, c.windowTitle);
    EXPECT_EQ(back.callouts, c.callouts);
    EXPECT_EQ(back.fixes, c.fixes);
    EXPECT_EQ(back.model, c.model);
    EXPECT_TRUE(back == c);
}

// The fuzzer's seeds must stay valid documents, or it starts from nothing but refusals.
TEST(FuzzSeeds, AreValidDocuments) {
    // TAVO_SOURCE_DIR must be a string literal, since it is joined to the path beside it at
    // compile time. A new required field in a document makes its seed fail here until the file
    // gains that field.
    const std::filesystem::path seeds = TAVO_SOURCE_DIR "/tests/engine/model/fuzz-seeds";
    EXPECT_NO_THROW(json::read<TakeMap>(seeds / "take.json"));
    EXPECT_NO_THROW(json::read<SongMap>(seeds / "song.json"));
    EXPECT_NO_THROW(json::read<Plan>(seeds / "plan.json"));
    EXPECT_NO_THROW(json::read<Edit>(seeds / "edit.json"));
    EXPECT_NO_THROW(json::read<Story>(seeds / "story.json"));
    EXPECT_NO_THROW(json::read<PromoCopy>(seeds / "copy.json"));
    EXPECT_NO_THROW(json::read<Brand>(seeds / "brand.json"));
}

}  // namespace
}  // namespace tavo
