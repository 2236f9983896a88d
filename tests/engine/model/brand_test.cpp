/*
 * Checks how text is cut into words, how a brand's names are counted among them, and how the
 * best-scoring brand is picked from a folder of JSON files. Files become brands keyed by file
 * name, their names score against the theme and transcript, and the creator's own brand stands in
 * when nothing scores. The fixture points XDG_DATA_HOME at a temporary folder, so brands on the
 * machine do not affect its tests.
 */
#include "engine/model/brand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/user/user.h"

#include "engine/model/json.h"
#include "support/files.h"

namespace tavo {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(BrandWords, SplitsAtEverythingButLettersAndNumbers) {
    EXPECT_THAT(Brand::words("Hello, World! It's 2 o'clock"),
                ElementsAre("hello", "world", "it", "s", "2", "o", "clock"));
    // Lowercasing goes beyond ASCII, but nothing is folded: é keeps its accent, ß is not turned
    // into ss and full-width letters stay full-width.
    EXPECT_THAT(Brand::words("snake_case-and🎬emoji ÉCOLE straße ＡＢＣ"),
                ElementsAre("snake", "case", "and", "emoji", "école", "straße", "ａｂｃ"));
    // A letter with a combining mark stays one word; a lone mark does not start one.
    EXPECT_THAT(Brand::words("Cafe\xCC\x81 \xCC\x81x"), ElementsAre("cafe\xCC\x81", "x"));
    EXPECT_THAT(Brand::words(" ,.!? -- "), ElementsAre());
    EXPECT_THAT(Brand::words(""), ElementsAre());
}

TEST(BrandHits, CountsWindowsAndTheJoinedForm) {
    // A phrase of n words is compared with each run of n neighbours, and runs may overlap: "la la"
    // fits "la la la" at 0 and at 1. The joined form counts if it is the first word of such a run,
    // so "snapshot rocks" gives 1, but "snapshot" alone holds no run of two and gives 0. The word
    // list is taken as already lowercase, which is why ACME is not counted.
    struct Case {
        const char* phrase;
        std::vector<std::string> words;
        std::int64_t hits;
    } cases[] = {
        {"la la", {"la", "la", "la"}, 2},
        {"Snap Shot", {"snap", "shot", "and", "snapshot"}, 1},
        {"Snap Shot", {"snapshot", "rocks"}, 1},
        {"Snap Shot", {"snapshot"}, 0},
        {"", {"a"}, 0},
        {"?!", {"a"}, 0},
        {"Acme", {"acme", "x", "ACME"}, 1},
        {"acme", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Brand::hits(c.phrase, c.words), c.hits) << c.phrase;
}

// Points the data folder at a private folder for the test's length.
class BrandFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable and an empty one are different states, so the old value is kept as an
        // optional and restored exactly.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // The folder is made on first use, so a test that has put nothing in runs without one.
    std::filesystem::path brands() {
        auto folder = data_.path() / "Tavo" / "Brands";
        std::filesystem::create_directories(folder);
        return folder;
    }

    // The temporary stream closes at the end of the statement, so the file is complete before
    // Brand reads it.
    void put(const std::string& file, const std::string& text) { std::ofstream(brands() / file) << text; }

    // name goes into the JSON unescaped, and aliases is JSON text itself, such as ["widget"]; left
    // empty, its key is not written.
    void putBrand(const std::string& key, const std::string& name, const std::string& aliases = "") {
        put(key + ".json", R"({"name": ")" + name +
                               R"(", "tagline": "t", "button": "b", "footnote": "",)"
                               R"( "symbol": "sparkles", "top": "ffffff", "bottom": "000000")" +
                               (aliases.empty() ? "" : R"(, "aliases": )" + aliases) + "}");
    }

    test::TempFolder data_;
    std::optional<std::string> saved_;
};

TEST_F(BrandFolder, FolderFollowsTheDataHome) { EXPECT_EQ(Brand::folder(), data_.path() / "Tavo" / "Brands"); }

TEST_F(BrandFolder, AllReadsOnlyGoodJsonFiles) {
    putBrand("acme", "Acme");
    put("bare.json", R"({"name": "Bare", "tagline": "", "button": "", "footnote": "",)"
                     R"( "symbol": "tavo", "top": "3a3a3e", "bottom": "0a0a0b"})");
    put("nobottom.json", R"({"name": "X", "tagline": "", "button": "", "footnote": "",)"
                         R"( "symbol": "tavo", "top": "3a3a3e"})");
    put("broken.json", "{\"name\": ");
    put("upper.JSON", R"({"name": "U"})");
    put("other.txt", "x");
    put(".json", "x");
    std::filesystem::create_directory(brands() / "folder.json");

    const auto all = Brand::all();
    std::vector<std::string> keys;
    for (const auto& [key, brand] : all) keys.push_back(key);
    EXPECT_THAT(keys, UnorderedElementsAre("acme", "bare"));
    const Brand& bare = all.at("bare");
    EXPECT_EQ(bare.symbol, "tavo");
    EXPECT_FALSE(bare.look || bare.icon || bare.eyebrow || bare.aliases);
}

TEST_F(BrandFolder, DetectWithoutBrandsGivesTheCreator) {
    EXPECT_EQ(Brand::detect("acme", "acme acme").look, "studio");
    put("Acme.JSON", R"({"name": "Acme"})");
    EXPECT_EQ(Brand::detect("acme", "acme acme").name, Brand::creator().name);
}

TEST_F(BrandFolder, OneWordNamesCountOnlyInTheThemeAndTwice) {
    putBrand("acme", "Acme");
    putBrand("other", "Other Thing", R"(["widget"])");
    // The name in the theme is worth 2; each alias hit anywhere is worth 1; ties go to "acme".
    EXPECT_EQ(Brand::detect("Acme", "widget widget widget").name, "Other Thing");
    // Now it is 2 against 2, where three widgets made it 3 against 2; acme sorts before other.
    EXPECT_EQ(Brand::detect("Acme", "widget widget").name, "Acme");
    // Mentioned only in the transcript, a one-word name scores nothing.
    EXPECT_EQ(Brand::detect("", "acme acme acme").name, Brand::creator().name);
}

TEST_F(BrandFolder, LongerNamesCountEverywhereAlsoJoined) {
    putBrand("cloud", "Acme Cloud");
    // These five words hold four runs of two, and acmecloud starts the first. The four words below
    // hold three runs, and acmecloud, being last, starts none.
    EXPECT_EQ(Brand::detect("", "acmecloud is where we moved").name, "Acme Cloud");
    // The joined form is only looked for where a whole two-word window fits.
    EXPECT_EQ(Brand::detect("", "we moved to acmecloud").name, Brand::creator().name);
    EXPECT_EQ(Brand::detect("ACME cloud", "").name, "Acme Cloud");
}

TEST_F(BrandFolder, TiesGoToTheKeyThatSortsFirstByCodePoint) {
    putBrand("beta", "Beta Two");
    putBrand("alpha", "Alpha Two");
    EXPECT_EQ(Brand::detect("", "beta two alpha two").name, "Alpha Two");
    // Capital Z is 0x5A and small a is 0x61, so Zed comes ahead of alpha; each brand scores 1
    // here.
    putBrand("Zed", "Zed Two");
    EXPECT_EQ(Brand::detect("", "beta two alpha two zed two").name, "Zed Two");
}

TEST(BrandCreator, NamedByTheUsersFullName) {
    const Brand c = Brand::creator();
    const std::string full = user::fullName();
    EXPECT_EQ(c.name, full.empty() ? "Made on a computer" : full);
    EXPECT_EQ(c.tagline, "Building in public.");
    EXPECT_EQ(c.button, "Follow for more");
    EXPECT_EQ(c.footnote, "");
    EXPECT_EQ(c.symbol, "sparkles");
    EXPECT_EQ(c.top, "3a3a3e");
    EXPECT_EQ(c.bottom, "0a0a0b");
    EXPECT_EQ(c.look, "studio");
    EXPECT_FALSE(c.icon || c.eyebrow || c.aliases);
    // Unix accounts often keep the name in a comma-separated field with other details; a comma
    // here would mean the rest came along.
    EXPECT_EQ(full.find(','), std::string::npos);
}

TEST(BrandDocument, RoundTrips) {
    Brand b{"Acme",
            "Tag",
            "Try it",
            "",
            "bolt.fill",
            "ff0000",
            "00ff00",
            "studio",
            "/icons/acme.png",
            "NEW",
            std::vector<std::string>{"acme co", "acmeco"}};
    // Each field of the sample has a different value, so two fields swapped on the way would show.
    const Brand back = json::fromText<Brand>(json::toText(b));
    EXPECT_EQ(back.name, b.name);
    EXPECT_EQ(back.tagline, b.tagline);
    EXPECT_EQ(back.button, b.button);
    EXPECT_EQ(back.footnote, b.footnote);
    EXPECT_EQ(back.symbol, b.symbol);
    EXPECT_EQ(back.top, b.top);
    EXPECT_EQ(back.bottom, b.bottom);
    EXPECT_EQ(back.look, b.look);
    EXPECT_EQ(back.icon, b.icon);
    EXPECT_EQ(back.eyebrow, b.eyebrow);
    EXPECT_EQ(back.aliases, b.aliases);
    EXPECT_TRUE(back == b);
}

}  // namespace
}  // namespace tavo
