/*
 * Checks that decode gives back exactly what encode was given, that the text is compact and spells
 * non-finite numbers as strings, and that decode throws MusicError for text of another shape. The
 * tests start from sample(), which fills each part of a Result. The first two change the struct
 * before encoding it, while the last edits the encoded document and decodes that.
 */
#include "platform/music/music_analyzer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tavo {
namespace {

using namespace MusicAnalyzer;

// The values are ones that a careless writer would lose: 1.0000001 needs eight digits, the vocal
// curve is empty and the loudness holds both infinities. NaN stays out because it is unequal to
// itself and would break the comparison after a round trip.
Result sample() {
    Result r;
    r.rhythm = Rhythm{{0.0, 0.5, 1.0000001, 1.5}, {0.0, 1.5}, 119.97f};
    r.structure = Structure{{{0, 8}, {8, 12.25}}, {{0, 4}, {4, 8}, {8, 12.25}}};
    r.instrumentActivity =
        InstrumentActivity{{{"drum", {{0, 0.1f}, {0.1, 1.f}}}, {"bass", {{0, 0.f}, {0.1, 0.333333f}}}, {"vocal", {}}}};
    const float inf = std::numeric_limits<float>::infinity();
    r.loudness = Loudness{{{0.4, -inf}, {0.5, -23.25f}, {0.6, inf}}};
    return r;
}

TEST(MusicResultJson, RoundTripsEveryPartExactly) {
    Result r = sample();
    EXPECT_EQ(decode(encode(r)), r);
    Result partial;  // absent parts stay absent
    // A loudness that is present but empty must come back as present, not as absent.
    partial.loudness = Loudness{};
    Result back = decode(encode(partial));
    EXPECT_EQ(back, partial);
    EXPECT_FALSE(back.rhythm);
    Result noBpm = sample();
    // A rhythm may lack its bpm and still has to survive the round trip.
    noBpm.rhythm->bpm.reset();
    EXPECT_EQ(decode(encode(noBpm)), noBpm);
}

TEST(MusicResultJson, WritesCompactTextWithNonFiniteNumbersAsStrings) {
    Result r = sample();
    r.loudness->momentary.push_back({0.7, std::numeric_limits<float>::quiet_NaN()});
    std::string text = encode(r);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_NE(text.find(R"([0.4,"-inf"])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"([0.6,"inf"])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"([0.7,"nan"])"), std::string::npos) << text;
    // Single-precision values are written with the digits they need, not widened.
    EXPECT_NE(text.find(R"([0.1,0.333333])"), std::string::npos) << text;
    EXPECT_NE(text.find("119.97"), std::string::npos) << text;
    Result back = decode(text);
    // Tested with isnan, since no equality holds for NaN.
    EXPECT_TRUE(std::isnan(back.loudness->momentary.back().value));
}

TEST(MusicResultJson, RejectsWhatItDidNotWrite) {
    std::string good = encode(sample());
    auto doc = nlohmann::json::parse(good);
    // Both helpers edit a copy of doc, so each text they make differs from a valid one in a single
    // place.
    auto without = [&](const char* key) {
        auto d = doc;
        d.erase(key);
        return d.dump();
    };
    // Assigning through a pointer replaces the value there or adds a missing key, which is how
    // "/extra" gets in.
    auto with = [&](const nlohmann::json::json_pointer& at, nlohmann::json value) {
        auto d = doc;
        d[at] = std::move(value);
        return d.dump();
    };
    using P = nlohmann::json::json_pointer;
    const std::vector<std::string> bad = {
        "",
        "{",
        "[]",
        "null",
        R"({"bpm":120,"beats":[0.5],"drops":[]})",  // a song map is not a cached analysis
        without("version"),
        with(P("/version"), 999),
        with(P("/extra"), 1),
        with(P("/rhythm/beats"), "0.5"),
        with(P("/rhythm/beats/0"), "soon"),
        with(P("/rhythm/bpm"), nullptr),
        with(P("/structure/sections/0"), {1, 2, 3}),
        with(P("/loudness/momentary/0"), 0.4),
        with(P("/instrumentActivity/drum"), {{"t", 1}}),
        with(P("/instrumentActivity"), 3),
    };
    for (const auto& text : bad) EXPECT_THROW(decode(text), MusicError) << text;
    // Unlike bpm, the beats are required wherever there is a rhythm.
    auto noBeats = doc;
    noBeats["rhythm"].erase("beats");
    EXPECT_THROW(decode(noBeats.dump()), MusicError);
}

}  // namespace
}  // namespace tavo
