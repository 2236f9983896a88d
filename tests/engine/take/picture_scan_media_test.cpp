// The picture scan with the platform's face detector and person segmenter: a face pasted into a
// generated clip for a known span, and the sample take with its truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/take/picture_scan.h"
#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "support/files.h"

namespace tavo::TakeAnalyzer {
namespace {

using Kind = TakeEvent::Kind;

// getenv gives null for an unset variable, and a std::string must not be built from null. Each
// test checks that its own fixture is there before using it.
std::string fixtures() {
    const char* f = std::getenv("TAVO_FIXTURES");
    return f ? f : "";
}

// The platform viewer, keeping every face it reports.
class Watching : public Picture::Viewer {
public:
    // Boxes are kept as the detector gives them, before the scan drops weak faces, so the checks
    // on them also cover faces that never reach Scan::face.
    void look(const ImageView& frame, Picture::Sighting& out) override {
        inner_->look(frame, out);
        for (const Face& f : out.faces) seen.push_back(f.box);
    }
    std::vector<UnitRect> seen;

private:
    std::unique_ptr<Picture::Viewer> inner_ = Picture::platformViewer();
};

std::vector<TakeEvent> ofKind(const Picture::Scan& s, Kind kind) {
    std::vector<TakeEvent> out;
    for (const TakeEvent& e : s.events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

// Bounds are fractions of the picture, edges included, with no tolerance: a box that sticks out of
// the photo at all fails.
bool inside(const UnitRect& r, double x0, double y0, double x1, double y1) {
    return r.x >= x0 && r.y >= y0 && r.maxX() <= x1 && r.maxY() <= y1;
}

TEST(PictureScanFaces, AFaceThatComesAndGoesIsFollowed) {
    const std::string photo = fixtures() + "/astronaut.png";
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    test::TempFolder dir;
    // The looped photo never ends by itself, so shortest=1 ends the overlay with the 6 s
    // background. At 30 frames a second the face is on frames 50 (1.667 s) to 103 (3.433 s).
    const std::string movie = dir / "face.mp4";
    // The photo, 260 pixels square, on a 360 x 640 screen from 1.65 s to 3.45 s.
    const auto r = media::testing::tool(
        {"ffmpeg",
         "-nostdin",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "color=c=0x1e1e24:s=360x640:r=30:d=6",
         "-loop",
         "1",
         "-framerate",
         "30",
         "-i",
         photo,
         "-filter_complex",
         "[1:v]scale=260:260[f];[0:v][f]overlay=x=50:y=300:enable='between(t,1.65,3.45)':shortest=1,format=yuv420p",
         "-t",
         "6",
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-crf",
         "18",
         movie});
    ASSERT_EQ(r.status, 0) << r.err;

    Watching viewer;
    // Ten samples a second, so 60 of them cover the 6 s. The viewer is asked at every second
    // sample and the ones between are filled from their neighbours.
    const Picture::Scan s = Picture::scanWith(movie, media::probe(movie).video.at(0), 30, 60, viewer);
    ASSERT_EQ(s.face.size(), 60u);
    for (std::size_t k = 0; k < 60; ++k) {
        const double t = static_cast<double>(k) / 10;
        // The samples around both changes are left unchecked, since a filled one can be half-way:
        // 1.7 s lies between a look without the face at 1.6 s and one with it at 1.8 s.
        if (t < 1.45 || t > 3.75) {
            EXPECT_EQ(s.face[k], 0.0) << t;
        }
        if (t > 1.75 && t < 3.35) {
            EXPECT_GT(s.face[k], 0.1) << t;
            EXPECT_LT(s.face[k], 0.6) << t;
        }
    }
    const auto in = ofKind(s, Kind::faceIn), out = ofKind(s, Kind::faceOut);
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    // Looks are 0.2 s apart, so a change can be noticed that much late; 0.21 adds a little room
    // for rounding.
    EXPECT_NEAR(in[0].time, 1.65, 0.21);
    EXPECT_NEAR(out[0].time, 3.45, 0.21);
    EXPECT_GT(in[0].strength, 0.1);
    // Without a face the loop below would check nothing and pass.
    ASSERT_FALSE(viewer.seen.empty());
    for (const UnitRect& f : viewer.seen) EXPECT_TRUE(inside(f, 50.0 / 360, 300.0 / 640, 310.0 / 360, 560.0 / 640));
}

TEST(PictureScanSampleTake, FindsTheFaceThePanelTheScrollAndTheTyping) {
    const std::string movie = fixtures() + "/sample-take.mp4";
    std::ifstream truthFile(fixtures() + "/sample-take.truth.json");
    ASSERT_TRUE(truthFile) << "sample media missing";
    const auto truth = nlohmann::json::parse(truthFile);
    // The parsed truth is const, and looking up a missing key in a const json object is undefined,
    // so the file must have every key read here.
    const double panel = truth["panel"];
    const double scroll0 = truth["scroll"][0], scroll1 = truth["scroll"][1];
    const double type0 = truth["typing"][0], type1 = truth["typing"][1];
    const auto& face = truth["face"];
    const auto& line = truth["typingBox"];

    const media::MovieInfo info = media::probe(movie);
    // Rounded up so that a last part of a tenth gets its sample too: 12.34 s gives 124 samples,
    // the last at 12.3 s.
    const auto count = static_cast<std::int64_t>(std::ceil(info.duration * 10));
    Watching viewer;
    const Picture::Scan s = Picture::scanWith(movie, info.video.at(0), info.video.at(0).frameRate, count, viewer);
    ASSERT_EQ(s.face.size(), static_cast<std::size_t>(count));

    // The face is there all along, inside the pasted photo.
    for (std::size_t k = 0; k < s.face.size(); ++k) EXPECT_GT(s.face[k], 0.05) << k;
    // A face already there at the first sample is no arrival, and one still there at the last is
    // no departure.
    EXPECT_TRUE(ofKind(s, Kind::faceIn).empty());
    EXPECT_TRUE(ofKind(s, Kind::faceOut).empty());
    ASSERT_FALSE(viewer.seen.empty());
    const double fx = face["x"], fy = face["y"], fw = face["w"], fh = face["h"];
    for (const UnitRect& f : viewer.seen) EXPECT_TRUE(inside(f, fx, fy, fx + fw, fy + fh));

    // One reveal, when the panel comes, over the panel (x 140 to 940, y 520 to 940 of 1080 x 1920).
    const auto reveals = ofKind(s, Kind::reveal);
    // The scroll and the typing change the screen as well, but neither may count as a reveal.
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_NEAR(reveals[0].time, panel, 0.2);
    ASSERT_TRUE(reveals[0].region);
    // Regions come in whole cells, so the edges can't match exactly: the left one, 140/1080 =
    // 0.130, may fall from 0.070 to 0.190. Checking both edges catches a shifted region as well as
    // one of the wrong size.
    EXPECT_NEAR(reveals[0].region->x, 140.0 / 1080, 0.06);
    EXPECT_NEAR(reveals[0].region->x + reveals[0].region->w, 940.0 / 1080, 0.06);
    EXPECT_NEAR(reveals[0].region->y, 520.0 / 1920, 0.04);
    EXPECT_NEAR(reveals[0].region->y + reveals[0].region->h, 940.0 / 1920, 0.04);

    // Scrolls while the notes slide, starting with them.
    const auto scrolls = ofKind(s, Kind::scroll);
    ASSERT_FALSE(scrolls.empty());
    // One slide may come as several events. The first in the list is taken as the earliest, and
    // ofKind keeps the scan's order. With the loop's bound it must start between 0.15 s before
    // scroll0 and 0.2 s after.
    EXPECT_NEAR(scrolls.front().time, scroll0, 0.2);
    for (const TakeEvent& e : scrolls) {
        EXPECT_GE(e.time, scroll0 - 0.15);
        EXPECT_LE(*e.end, scroll1 + 0.15);
    }

    // Typing while the line is typed (the cursor blinks on a little after), in the line's box.
    const auto typing = ofKind(s, Kind::typing);
    ASSERT_FALSE(typing.empty());
    for (const TakeEvent& e : typing) {
        EXPECT_GE(e.time, type0 - 0.15);
        EXPECT_LE(*e.end, type1 + 0.5);
        ASSERT_TRUE(e.region);
        // Only the vertical extent is held to the line's box, so a region may cover any stretch of
        // its width.
        EXPECT_GE(e.region->y, line["y"].get<double>() - 0.04);
        EXPECT_LE(e.region->y + e.region->h, line["y"].get<double>() + line["h"].get<double>() + 0.04);
    }
}

}  // namespace
}  // namespace tavo::TakeAnalyzer
