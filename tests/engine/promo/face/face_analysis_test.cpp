// The face analysis of a real face on several threads must find exactly what one thread finds,
// also where a stretch of the clip starts on a missing picture or a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/promo/face/face_pass.h"
#include "platform/image/test_pictures.h"

namespace tavo::Promo {
namespace {

constexpr double kFps = 30;
constexpr int kSamples = 61;  // a talk of 2 s: two stretches, the second starting at sample 30

// The photo drifting across the camera region and turning a little, one place per sample;
// `missing` samples have no picture.
FacePass::Frames clip(const cv::Mat& photo, std::set<long> missing) {
    return [&photo, missing](double t) -> std::shared_ptr<const Image> {
        const long i = std::lround(t * kFps);
        if (missing.count(i)) return nullptr;
        return std::make_shared<const Image>(
            pictures::frameWith(photo, {250.0 + 2 * i, 420.0 + i, 300.0 - i, 0.2 * i - 5}, 540, 960));
    };
}

TEST(FaceAnalysis, StretchesFollowedSideBySideFindWhatOneThreadFinds) {
    const cv::Mat photo = pictures::loadFacePhoto();
    ASSERT_FALSE(photo.empty());
    const FaceOptions options = *FaceOptions::look("natural", UnitRect{0, 0.1, 1, 0.8});
    const struct {
        const char* name;
        std::set<long> missing;
        std::vector<double> cuts;
    } cases[] = {
        // Sample 31 is then followed from the track of sample 29, not found afresh.
        {"the second stretch's first picture missing", {30}, {}},
        {"missing pictures and a cut before the next", {30, 31}, {32 / kFps}},
        {"a cut on the second stretch's first sample", {}, {30 / kFps, 44 / kFps}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = clip(photo, c.missing);
        const FacePass one = FacePass::analyse(frames, (kSamples - 1) / kFps, kFps, c.cuts, options);
        std::vector<double> reported;
        const FacePass two = FacePass::analyse([&] { return frames; }, 2, (kSamples - 1) / kFps, kFps, c.cuts, options,
                                               [&](double v) { reported.push_back(v); });
        ASSERT_EQ(one.faces().size(), static_cast<std::size_t>(kSamples));
        int found = 0;
        for (const auto& f : one.faces()) found += f.has_value();
        EXPECT_EQ(found, kSamples) << "the gaps take their neighbours' shapes";
        EXPECT_EQ(one.shots(), two.shots());
        EXPECT_EQ(one.presence(), two.presence());
        for (int i = 0; i < kSamples; ++i) {
            ASSERT_EQ(one.faces()[i].has_value(), two.faces()[i].has_value()) << "sample " << i;
            EXPECT_EQ(one.faces()[i]->points(), two.faces()[i]->points()) << "sample " << i;
            EXPECT_EQ(one.lights()[i], two.lights()[i]) << "sample " << i;
        }
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), 1.0);
    }
}

}  // namespace
}  // namespace tavo::Promo
