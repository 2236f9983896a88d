// Face tops measured on the sample take through a cut edit, with the real frame grabber and
// face detector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/promo/copy/promo_script.h"
#include "engine/render/timeline.h"

namespace tavo {
namespace {

TEST(PromoFaceTops, SampleTakeFaceTopThroughACutEdit) {
    const char* fixtures = std::getenv("TAVO_FIXTURES");
    ASSERT_TRUE(fixtures);
    const std::string take = std::string(fixtures) + "/sample-take.mp4";
    // Two runs of the take laid back to back: 3–8 s and 10–14 s.
    Edit edit;
    edit.fps = 30;
    edit.duration = 9;
    edit.picture = {{{3, 8}, 0, 1}, {{10, 14}, 5, 1}};
    edit.voice = edit.picture;
    const Renderer::Timeline timeline(edit, 16.5, 1.0 / 30);

    Promo::Script script;
    script.times = {2.1, 11.1};
    script.talk = 9;
    // Lines starting in the first run, in the second run, and after the talk has ended.
    script.lines = {{{{"one", 3.0, 3.4}}}, {{{"two", 9.6, 10.0}}}, {{{"late", 12.0, 12.2}}}};
    const auto tops = Promo::faceTops(script, Promo::takeFaceBoxes(timeline, take));
    ASSERT_EQ(tops.size(), 3u);
    // The truth's face box starts 0.7448 of the height down; the detector's box is its own
    // estimate of the same face.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tops[i]) << i;
        EXPECT_NEAR(*tops[i], 0.7448, 0.04) << i;
    }
    EXPECT_FALSE(tops[2]);

    // A movie that cannot be read gives no face top, and no failure.
    const auto none = Promo::faceTops(script, Promo::takeFaceBoxes(timeline, std::string(fixtures) + "/missing.mp4"));
    EXPECT_EQ(none, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tavo
