// The preferences document: defaults, the stored form, per-field fallback and sane ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/model/prefs.h"

namespace tavo::app {
namespace {

using Json = nlohmann::json;

// Pins down the stored form of the preferences and how they recover from bad input. This function
// supplies a document in which each field differs from its default and lies within range, so a
// field that is lost or reset in storage shows up as a difference. Tests pass it through
// encodePrefs and decodePrefs, or spoil the JSON in between and compare the outcome with a copy
// changed by hand. Range tests instead start from default preferences and call sanitized directly,
// then confirm that decoding applies the same limits. A new field belongs here with a value other
// than its default, or these comparisons cannot notice its loss.
Prefs everythingChanged() {
    Prefs p;
    p.layout = Layout::split;
    p.style = FrameStyle::bleed;
    p.cameraOn = false;
    p.micOn = false;
    p.systemAudio = true;
    p.follow = false;
    p.clickZoom = true;
    p.platform = Platform::shorts;
    p.fps = 30;
    p.mirror = false;
    p.splitRatio = 0.61;
    p.cameraOnTop = true;
    p.bubbleX = 0.7;
    p.bubbleY = 0.2;
    p.bubbleSize = 0.25;
    p.cameraID = "cam-1";
    p.micID = "mic-2";
    // The line break, the quotes and the non-ASCII mark make the text pass through JSON escaping
    // and UTF-8 handling on its way to storage and back.
    p.script = "Line one\nline \"two\" ✓";
    p.prompterSpeed = 42.5;
    p.brief = "how I hacked my X100V";
    // An optional that holds false is not the same as an empty one; storage has to keep the two
    // apart.
    p.reels = false;
    p.claude = true;
    p.face = FaceLook::sculpted;
    p.home = std::vector<double>{0.1, 0.2, 0.3, 0.4};
    return p;
}

TEST(Prefs, DefaultDocumentHoldsTheDefaultColumn) {
    const Prefs p;
    EXPECT_EQ(rawValue(p.layout), "screen");
    EXPECT_EQ(rawValue(p.style), "floating");
    EXPECT_TRUE(p.cameraOn);
    EXPECT_TRUE(p.micOn);
    EXPECT_FALSE(p.systemAudio);
    EXPECT_TRUE(p.follow);
    EXPECT_FALSE(p.clickZoom);
    EXPECT_EQ(rawValue(p.platform), "reels");
    EXPECT_EQ(p.fps, 60);
    EXPECT_TRUE(p.mirror);
    EXPECT_EQ(p.splitRatio, 0.54);
    EXPECT_FALSE(p.cameraOnTop);
    EXPECT_EQ(p.bubbleX, 0.24);
    EXPECT_EQ(p.bubbleY, 0.72);
    EXPECT_EQ(p.bubbleSize, 0.3);
    // Tested as conditions, these optionals report whether they hold a value, not what it is, so
    // even a stored false would fail here.
    EXPECT_FALSE(p.cameraID || p.micID || p.brief || p.reels || p.claude || p.face || p.home);
    EXPECT_EQ(p.script, "");
    EXPECT_EQ(p.prompterSpeed, 30.0);
}

TEST(Prefs, EnumerationsRoundTripTheirRawStringsExactly) {
    // Comparing whole vectors fixes the order of the cases as well as their presence.
    EXPECT_EQ(allCases<Layout>(), (std::vector<Layout>{Layout::screen, Layout::split, Layout::me}));
    EXPECT_EQ(allCases<Platform>(),
              (std::vector<Platform>{Platform::reels, Platform::tiktok, Platform::shorts, Platform::none}));
    EXPECT_EQ(allCases<FaceLook>(), (std::vector<FaceLook>{FaceLook::off, FaceLook::natural, FaceLook::sculpted}));
    for (FrameStyle s : allCases<FrameStyle>()) EXPECT_EQ(fromRaw<FrameStyle>(rawValue(s)), s);
    // Raw strings match exactly: neither a capital letter nor a leading space is forgiven, and the
    // result is then empty.
    EXPECT_FALSE(fromRaw<Layout>("Screen"));
    EXPECT_FALSE(fromRaw<FaceLook>(" natural"));
}

TEST(Prefs, StoredFormRoundTripsEveryField) {
    const Prefs p = everythingChanged();
    const auto stored = encodePrefs(p);
    ASSERT_TRUE(stored);
    // Through text, as the store keeps it.
    const PrefsDecoding back = decodePrefs(Json::parse(stored->dump()));
    EXPECT_TRUE(back.badKeys.empty());
    EXPECT_EQ(back.prefs, p);
    // The frame rate must stay a JSON integer and not turn into 30.0 when written.
    EXPECT_TRUE((*stored)["fps"].is_number_integer());
    EXPECT_EQ((*stored)["face"], "sculpted");
}

TEST(Prefs, AbsentOptionalsAreLeftOutAndAnExplicitFalseIsKept) {
    const auto stored = encodePrefs(Prefs{});
    ASSERT_TRUE(stored);
    for (const char* key : {"cameraID", "micID", "brief", "reels", "claude", "face", "home"})
        EXPECT_FALSE(stored->contains(key)) << key;
    // everythingChanged sets 24 fields; without the seven optionals above, 17 keys remain. A new
    // field that is not optional changes this count.
    EXPECT_EQ(stored->size(), 17u);

    Prefs off;
    off.reels = false;
    const auto withReels = encodePrefs(off);
    ASSERT_TRUE(withReels);
    EXPECT_EQ((*withReels)["reels"], false);
    EXPECT_EQ(decodePrefs(*withReels).prefs.reels, std::optional<bool>(false));
}

// JSON has no way to write NaN or infinity, and the library would dump them as null, which would
// read back as a bad value. encodePrefs therefore returns nothing for the whole document, also
// when the number sits inside home.
TEST(Prefs, NonFiniteNumbersAreNeverStored) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Prefs p;
        p.splitRatio = bad;
        EXPECT_FALSE(encodePrefs(p));
        Prefs h;
        h.home = std::vector<double>{0.1, bad, 0.2, 0.2};
        EXPECT_FALSE(encodePrefs(h));
    }
}

// One bad value resets its own field and keeps every other stored value.
TEST(Prefs, ABadStoredValueResetsOnlyItsField) {
    // Each row damages the stored JSON with spoil and makes the matching change to the expected
    // preferences. The badKeys list separates damage from absence: a missing key, or a null in an
    // optional field, falls back without being named, while a null in a required field is named.
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        std::vector<std::string> badKeys;
        std::function<void(Prefs&)> expected;  // applied to the stored document
    };
    const std::vector<Case> cases = {
        // A file from before the field existed: nothing is wrong with it.
        {"required key missing", [](Json& j) { j.erase("prompterSpeed"); }, {}, [](Prefs& p) { p.prompterSpeed = 30; }},
        {"required key null",
         [](Json& j) { j["layout"] = nullptr; },
         {"layout"},
         [](Prefs& p) { p.layout = Layout::screen; }},
        {"wrong type", [](Json& j) { j["fps"] = "60"; }, {"fps"}, [](Prefs& p) { p.fps = 60; }},
        {"Bool as number", [](Json& j) { j["mirror"] = 0; }, {"mirror"}, [](Prefs& p) { p.mirror = true; }},
        {"unknown enumeration", [](Json& j) { j["face"] = "glamour"; }, {"face"}, [](Prefs& p) { p.face.reset(); }},
        {"enumeration in other case",
         [](Json& j) { j["style"] = "Bleed"; },
         {"style"},
         [](Prefs& p) { p.style = FrameStyle::floating; }},
        {"optional null", [](Json& j) { j["face"] = nullptr; }, {}, [](Prefs& p) { p.face.reset(); }},
        {"optional missing", [](Json& j) { j.erase("brief"); }, {}, [](Prefs& p) { p.brief.reset(); }},
        {"optional of wrong type",
         [](Json& j) { j["cameraID"] = 5; },
         {"cameraID"},
         [](Prefs& p) { p.cameraID.reset(); }},
        {"home with a string",
         [](Json& j) {
             // One unreadable element drops the whole rectangle, since the three remaining numbers
             // do not describe one.
             j["home"] = Json::array({0.1, 0.2, "x", 0.4});
         },
         {"home"},
         [](Prefs& p) { p.home.reset(); }},
        {"key naming no field", [](Json& j) { j["colour"] = "blue"; }, {}, [](Prefs&) {}},
        {"two bad keys",
         [](Json& j) {
             // The lists are compared in order, so bubbleX has to be reported ahead of script.
             j["bubbleX"] = true;
             j["script"] = 3;
         },
         {"bubbleX", "script"},
         [](Prefs& p) {
             p.bubbleX = 0.24;
             p.script = "";
         }},
        {"whole number written as a fraction", [](Json& j) { j["fps"] = 30.0; }, {}, [](Prefs&) {}},
    };
    for (const Case& c : cases) {
        // Starting from values other than the defaults makes an unwanted reset of a neighbouring
        // field visible. Dereferencing the result relies on encodePrefs succeeding, which holds
        // here because the numbers are finite.
        Json stored = *encodePrefs(everythingChanged());
        c.spoil(stored);
        Prefs expected = everythingChanged();
        c.expected(expected);
        const PrefsDecoding got = decodePrefs(stored);
        EXPECT_EQ(got.prefs, expected) << c.name;
        EXPECT_EQ(got.badKeys, c.badKeys) << c.name;
    }
}

TEST(Prefs, AStoredValueThatIsNoObjectGivesTheDefaults) {
    // With no object there are no fields to name, so the single bad key is "prefs", the name of
    // the document itself.
    for (const Json& stored : {Json::array({1, 2}), Json("prefs"), Json(nullptr), Json(3)}) {
        const PrefsDecoding got = decodePrefs(stored);
        EXPECT_EQ(got.prefs, Prefs{});
        EXPECT_EQ(got.badKeys, std::vector<std::string>{"prefs"});
    }
}

TEST(Prefs, ValuesAreBroughtIntoSaneRanges) {
    struct Case {
        const char* name;
        std::function<void(Prefs&)> set;
        std::function<void(Prefs&)> expected;
    };
    using V = std::vector<double>;
    // Two kinds of repair appear in these rows. Positions and sizes are held to the nearest limit:
    // 0.2 to 0.8 for the split, 0 to 1 for the bubble's centre, 0.1 to 0.6 for its size. A value
    // with no sensible nearest limit, such as NaN, an unsupported frame rate or an unusable
    // prompter speed, returns to its default, so a speed of 1e9 becomes 30 and not the largest
    // speed allowed.
    const std::vector<Case> cases = {
        {"split ratio above 1", [](Prefs& p) { p.splitRatio = 1.4; }, [](Prefs& p) { p.splitRatio = 0.8; }},
        {"negative split ratio", [](Prefs& p) { p.splitRatio = -0.5; }, [](Prefs& p) { p.splitRatio = 0.2; }},
        {"bubble left of the canvas", [](Prefs& p) { p.bubbleX = -3; }, [](Prefs& p) { p.bubbleX = 0; }},
        {"bubble below the canvas", [](Prefs& p) { p.bubbleY = 7; }, [](Prefs& p) { p.bubbleY = 1; }},
        {"huge bubble", [](Prefs& p) { p.bubbleSize = 4; }, [](Prefs& p) { p.bubbleSize = 0.6; }},
        {"zero bubble", [](Prefs& p) { p.bubbleSize = 0; }, [](Prefs& p) { p.bubbleSize = 0.1; }},
        {"not-a-number split", [](Prefs& p) { p.splitRatio = std::nan(""); }, [](Prefs& p) { p.splitRatio = 0.54; }},
        {"odd frame rate", [](Prefs& p) { p.fps = 24; }, [](Prefs& p) { p.fps = 60; }},
        // A pace at or below zero would stop the prompter: back to the default pace.
        {"negative prompter speed", [](Prefs& p) { p.prompterSpeed = -5; }, [](Prefs& p) { p.prompterSpeed = 30; }},
        {"hugely negative prompter speed", [](Prefs& p) { p.prompterSpeed = -1e308; },
         [](Prefs& p) { p.prompterSpeed = 30; }},
        {"zero prompter speed", [](Prefs& p) { p.prompterSpeed = 0; }, [](Prefs& p) { p.prompterSpeed = 30; }},
        {"prompter speed past the largest", [](Prefs& p) { p.prompterSpeed = 1e9; },
         [](Prefs& p) { p.prompterSpeed = 30; }},
        {"home past the right edge",
         [](Prefs& p) {
             // The values are x, y, width and height as fractions of the screen. The right edge
             // would lie at 0.9 + 0.5 = 1.4, so x moves back to 1 - 0.5 = 0.5 and the size stays.
             p.home = V{0.9, 0.1, 0.5, 0.5};
         },
         [](Prefs& p) {
             p.home = V{0.5, 0.1, 0.5, 0.5};
         }},
        {"home larger than the screen",
         [](Prefs& p) {
             // Each side is limited by itself: the width is cut from 1.5 to 1 while the height
             // stays 0.5. Rect::clamped differs here, as it shrinks both sides by the same factor.
             // The negative corner then moves to 0, 0.
             p.home = V{-0.2, -0.1, 1.5, 0.5};
         },
         [](Prefs& p) {
             p.home = V{0, 0, 1, 0.5};
         }},
        {"empty home",
         [](Prefs& p) {
             // A rectangle without width has no area to bring into range, so the optional is
             // emptied instead of being given a minimum size.
             p.home = V{0.2, 0.2, 0, 0.3};
         },
         [](Prefs& p) { p.home.reset(); }},
        {"home of three values",
         [](Prefs& p) {
             p.home = V{0.2, 0.2, 0.3};
         },
         [](Prefs& p) { p.home.reset(); }},
        {"home in range",
         [](Prefs& p) {
             p.home = V{0.2, 0.2, 0.3, 0.3};
         },
         [](Prefs& p) {
             p.home = V{0.2, 0.2, 0.3, 0.3};
         }},
    };
    for (const Case& c : cases) {
        // Both start from the defaults, so a row also fails if sanitized touches a field other
        // than the one it set.
        Prefs p, expected;
        c.set(p);
        c.expected(expected);
        EXPECT_EQ(p.sanitized(), expected) << c.name;
    }
    // Stored values out of range are brought in on load as well, and named as such (not as
    // values that could not be read).
    Json stored = *encodePrefs(Prefs{});
    // Both values are readable numbers of the right type, so they pass decoding and only the range
    // step changes them: 3.0 is held to 0.8, and the speed falls back to 30.
    stored["splitRatio"] = 3.0;
    stored["prompterSpeed"] = -1e308;
    const PrefsDecoding got = decodePrefs(stored);
    EXPECT_EQ(got.prefs.splitRatio, 0.8);
    EXPECT_EQ(got.prefs.prompterSpeed, 30);
    EXPECT_TRUE(got.badKeys.empty());
    // A key appears in one list or the other according to its trouble: badKeys for values that
    // could not be read, outOfRange for values that were read and then changed.
    EXPECT_EQ(got.outOfRange, (std::vector<std::string>{"splitRatio", "prompterSpeed"}));
    // The defaults must lie within their own limits; otherwise a freshly written document would be
    // reported as out of range on its next load.
    EXPECT_TRUE(decodePrefs(*encodePrefs(Prefs{})).outOfRange.empty());
}

}  // namespace
}  // namespace tavo::app
