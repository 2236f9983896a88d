// The promo command's own rules and its event stream, without rendering a film: the wire form of
// events, option parsing, the output layout, and runs that fail early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/promo_command.h"
#include "cli/promo_events.h"
#include "engine/model/json.h"
#include "engine/model/plan.h"
#include "engine/model/take_map.h"
#include "platform/engine_events/engine_events.h"
#include "promo_stream.h"
#include "support/files.h"
#include "support/spoken_take.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

TEST(PromoEvents, WireForm) {
    struct Case {
        json::Value event;
        std::string line;
    };
    const Case cases[] = {
        // Keys sorted, "/" escaped, the middle dot as its UTF-8 bytes.
        {{{"video", "/Users/a/Reels/x \u00b7 Reel.mp4"}, {"event", "done"}},
         "{\"event\":\"done\",\"video\":\"\\/Users\\/a\\/Reels\\/x \xc2\xb7 Reel.mp4\"}"},
        // Line feeds inside a text stay on the event's line.
        {{{"event", "story"}, {"caption", "Made it.\n\n#a #b"}},
         "{\"caption\":\"Made it.\\n\\n#a #b\",\"event\":\"story\"}"},
        // Bytes that are not UTF-8 are repaired rather than losing the event.
        {{{"event", "error"}, {"message", std::string("bad \xff name")}},
         "{\"event\":\"error\",\"message\":\"bad \xef\xbf\xbd name\"}"},
        {{{"event", "progress"}, {"value", 0.123}}, "{\"event\":\"progress\",\"value\":0.123}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Events::encode(c.event), c.line);
}

TEST(PromoOptions, ValuesAreParsedOrGiveWay) {
    // An empty term would match any word: dropped.
    EXPECT_THAT(PromoCommand::words(" Acme ,  , Snap Shot,,\t"), ::testing::ElementsAre("Acme", "Snap Shot"));
    EXPECT_THAT(PromoCommand::titleLines(" Ship it / today "), ::testing::ElementsAre("Ship it", "today"));
    EXPECT_TRUE(PromoCommand::titleLines("/").empty());

    const auto range = PromoCommand::seconds("10-20");
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->lower, 10);
    EXPECT_DOUBLE_EQ(range->upper, 20);
    for (const char* bad : {"20-10", "15", "a-b", "10-20-30", "10 - 20", "nan-20", "10-inf", ""})
        EXPECT_FALSE(PromoCommand::seconds(bad)) << bad;

    const auto region = PromoCommand::camera("0.5, 0.25, 0.5,0.75");
    ASSERT_TRUE(region);
    EXPECT_EQ(*region, (UnitRect{0.5, 0.25, 0.5, 0.75}));
    for (const char* bad : {"0.5,0.25,0.5", "1,2,3,4,5", "a,b,c,d", ""}) EXPECT_FALSE(PromoCommand::camera(bad)) << bad;
}

TEST(PromoOptions, OutputLayout) {
    const fs::path film = PromoCommand::defaultOut("a/b/take.mov");
    EXPECT_EQ(film, fs::current_path() / "out" / "take \u00b7 promo.mp4");
    EXPECT_EQ(engine_events::documentsFolder(film), fs::current_path() / "out" / ".take \u00b7 promo");
    EXPECT_EQ(engine_events::captionFile(film), fs::current_path() / "out" / "take \u00b7 promo.caption.txt");
    EXPECT_EQ(engine_events::coverFile(film), fs::current_path() / "out" / "take \u00b7 promo.cover.jpg");
    EXPECT_EQ(engine_events::documentsFolder("/home/u/Reels/x \u00b7 Reel.mp4"),
              fs::path("/home/u/Reels/.x \u00b7 Reel"));
}

TEST(PromoRuns, FailuresBeforeTheFilmEndWithOneErrorEvent) {
    test::TempFolder dir;
    // Without a take movie the stream is the error alone.
    {
        const auto r = promo_test::spawnEngine({"promo", "--jsonl"}, dir.path() / "err.txt");
        EXPECT_EQ(r.status, 1);
        const auto events = promo_test::readStream(r.out, promo_test::Ending::error);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["message"], "missing argument 1");
        EXPECT_EQ(events[0]["reason"], "other");
    }
    // A film path that names a folder fails before any stage, and makes no folder of its own.
    {
        fs::create_directories(dir.path() / "taken" / "film.mp4");
        std::ofstream(dir.path() / "movie.mp4") << "";
        const auto r = promo_test::spawnEngine({"promo", (dir.path() / "movie.mp4").string(), "--jsonl", "--out",
                                                (dir.path() / "taken" / "film.mp4").string()},
                                               dir.path() / "err.txt");
        EXPECT_EQ(r.status, 1);
        const auto events = promo_test::readStream(r.out, promo_test::Ending::error);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_THAT(events[0]["message"].get<std::string>(), ::testing::HasSubstr("is a folder"));
        EXPECT_EQ(promo_test::everything(dir.path() / "taken"), std::set<std::string>{"film.mp4"});
    }
    // A take without speech fails after the listening stage and leaves nothing: no film, and
    // neither the hidden documents folder nor the films folder that the run made.
    TakeMap silent;
    silent.source = "take.mp4";
    silent.duration = 12;
    json::write(silent, dir.path() / "silent.json");
    std::ofstream(dir.path() / "take.mp4") << "";
    const fs::path out = dir.path() / "films" / "demo.mp4";
    {
        const auto r = promo_test::spawnEngine({"promo", (dir.path() / "take.mp4").string(), "--jsonl", "--take",
                                                (dir.path() / "silent.json").string(), "--out", out.string()},
                                               dir.path() / "err.txt");
        EXPECT_EQ(r.status, 1);
        const auto events = promo_test::readStream(r.out, promo_test::Ending::error);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["stage"], "listening");
        EXPECT_EQ(events[1]["message"], "no speech in this take");
        EXPECT_EQ(events[1]["reason"], "no-speech");
        EXPECT_FALSE(fs::exists(out.parent_path()));
    }
    // Phrases without a word the director can use are no speech either, found a stage later.
    TakeMap wordless = silent;
    wordless.phrases.push_back(Phrase{0, "", 0.5, 2.5, {0, 0}});
    json::write(wordless, dir.path() / "wordless.json");
    {
        const auto r = promo_test::spawnEngine({"promo", (dir.path() / "take.mp4").string(), "--jsonl", "--take",
                                                (dir.path() / "wordless.json").string(), "--out", out.string()},
                                               dir.path() / "err.txt");
        EXPECT_EQ(r.status, 1);
        const auto events = promo_test::readStream(r.out, promo_test::Ending::error);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1]["stage"], "story");
        EXPECT_EQ(events[2]["message"], "no usable speech in take.mp4");
        EXPECT_EQ(events[2]["reason"], "no-speech");
        EXPECT_FALSE(fs::exists(out.parent_path()));
    }
    // A films folder that was there stays, and so does a documents folder of an earlier run.
    fs::create_directories(out.parent_path() / ".earlier");
    for (const bool earlier : {false, true}) {
        const fs::path film = out.parent_path() / (earlier ? "earlier.mp4" : "demo.mp4");
        const auto r = promo_test::spawnEngine({"promo", (dir.path() / "take.mp4").string(), "--jsonl", "--take",
                                                (dir.path() / "silent.json").string(), "--out", film.string()},
                                               dir.path() / "err.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(promo_test::everything(out.parent_path()), std::set<std::string>{".earlier"}) << film;
    }
}

// One second of silent 16-bit mono sound at 48 kHz: a file without pictures.
void writeWav(const fs::path& path) {
    const std::uint32_t rate = 48000, bytes = rate * 2;
    std::ofstream f(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f << "RIFF";
    u32(36 + bytes);
    f << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    f << "data";
    u32(bytes);
    const std::string zeros(bytes, '\0');
    f.write(zeros.data(), bytes);
}

TEST(PromoRuns, ARenderThatFailsKeepsTheChosenStory) {
    test::TempFolder dir;
    json::write(test::spokenTake(), dir.path() / "take.json");
    writeWav(dir.path() / "take.wav");
    const fs::path out = dir.path() / "films" / "demo.mp4";
    const auto r =
        promo_test::spawnEngine({"promo", (dir.path() / "take.wav").string(), "--jsonl", "--take",
                                 (dir.path() / "take.json").string(), "--out", out.string(), "--brain", "device"},
                                dir.path() / "err.txt");
    EXPECT_EQ(r.status, 1);
    const auto events = promo_test::readStream(r.out, promo_test::Ending::error);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3]["stage"], "rendering");
    EXPECT_EQ(events[4]["message"], "take.wav has no video");
    // The documents were written before the render began; no film, cover or caption file.
    EXPECT_EQ(
        promo_test::everything(out.parent_path()),
        (std::set<std::string>{".demo", ".demo/take.json", ".demo/plan.json", ".demo/copy.json", ".demo/edit.json"}));
    const Plan plan = json::read<Plan>(out.parent_path() / ".demo" / "plan.json");
    EXPECT_EQ(plan.hook, 0);
    // The one line is hook and payoff at once; the post's caption says it once.
    EXPECT_EQ(plan.payoff, 0);
    EXPECT_EQ(plan.caption, "We shipped the new editor today.");
}

}  // namespace
}  // namespace tavo
