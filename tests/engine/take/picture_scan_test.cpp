// The picture scan over small generated clips, with a scripted viewer in place of the face
// detector and person segmenter (the media test runs the real ones).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/take/picture_scan.h"
#include "engine/take/take_error.h"
#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "support/files.h"

namespace tavo::TakeAnalyzer {
namespace {

using Kind = TakeEvent::Kind;
using test::TempFolder;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A portrait clip (360 x 640 unless told) of a dark screen with `filters` drawn over it.
std::string makeClip(const TempFolder& dir, const std::string& name, const std::string& filters, double seconds,
                     int fps = 30, const std::string& size = "360x640") {
    const std::string out = dir / name;
    std::string graph = "color=c=0x1e1e24:s=" + size + ":r=" + std::to_string(fps) + ":d=" + std::to_string(seconds);
    if (!filters.empty()) graph += "," + filters;
    const auto r =
        media::testing::tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-c:v",
                              "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

media::VideoTrack firstTrack(const std::string& movie) { return media::probe(movie).video.at(0); }

media::VideoTrack otherTrack() {
    media::VideoTrack t;
    t.stream = 7;
    return t;
}

class ScriptedViewer : public Picture::Viewer {
public:
    std::function<void(int look, Picture::Sighting&)> script;
    int looks = 0;
    void look(const ImageView& frame, Picture::Sighting& out) override {
        EXPECT_EQ(frame.format, PixelFormat::gray8);
        out.faces.clear();
        out.personMask.reset();
        if (script) script(looks, out);
        ++looks;
    }
};

Face faceOf(double side, double x = 0.3, double y = 0.3) {
    Face f;
    f.box = {x, y, side, side};
    f.confidence = 0.9;
    return f;
}

std::vector<TakeEvent> ofKind(const Picture::Scan& s, Kind kind) {
    std::vector<TakeEvent> out;
    for (const TakeEvent& e : s.events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

class PictureScan : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(PictureScan, APanelAppearingIsARevealWhereItAppears) {
    const std::string movie =
        makeClip(dir, "panel.mp4", "drawbox=x=60:y=200:w=240:h=160:color=0x3a7bd5:t=fill:enable='gte(t,2.03)'", 4);
    ScriptedViewer viewer;
    const Picture::Scan s = Picture::scanWith(movie, firstTrack(movie), 30, 40, viewer);
    ASSERT_EQ(s.screen.size(), 40u);
    ASSERT_EQ(s.focus.size(), 40u);
    ASSERT_EQ(s.face.size(), 40u);
    EXPECT_EQ(viewer.looks, 20);  // every second sample

    ASSERT_EQ(s.events.size(), 1u);
    const TakeEvent& e = s.events[0];
    EXPECT_EQ(e.kind, Kind::reveal);
    EXPECT_NEAR(e.time, 2.0, 0.11);
    EXPECT_GT(e.strength, 0.3);
    ASSERT_TRUE(e.region);
    // The panel spans x 1/6 to 5/6 and y 0.31 to 0.56 of the picture; the region is in whole cells.
    EXPECT_NEAR(e.region->x, 60.0 / 360, 1.0 / 18);
    EXPECT_NEAR(e.region->x + e.region->w, 300.0 / 360, 1.0 / 18);
    EXPECT_NEAR(e.region->y, 200.0 / 640, 1.0 / 32);
    EXPECT_NEAR(e.region->y + e.region->h, 360.0 / 640, 1.0 / 32);
    for (std::size_t k = 0; k < 40; ++k) {
        if (k < 19 || k > 22) {
            EXPECT_EQ(s.screen[k], 0.0) << k;
        }
        EXPECT_EQ(s.face[k], 0.0);
    }
}

TEST_F(PictureScan, ScrollingTextIsAScrollAndNotAReveal) {
    {
        std::ofstream notes(dir / "notes.txt");
        for (int i = 1; i <= 60; ++i) notes << "Line " << i << " of the notes, frames and cuts\n";
    }
    // 160 pixels a second from 1 s to 3 s: 8 grid pixels between samples.
    const std::string filter = std::string("drawtext=fontfile=") + kFont + ":textfile=" + dir.file("notes.txt") +
                               ":x=20:fontsize=18:fontcolor=0xd0d0d8:line_spacing=10:y='60-min(max(t-1,0),2)*160'";
    const std::string movie = makeClip(dir, "scroll.mp4", filter, 5);
    ScriptedViewer viewer;
    const Picture::Scan s = Picture::scanWith(movie, firstTrack(movie), 30, 50, viewer);
    const auto scrolls = ofKind(s, Kind::scroll);
    ASSERT_FALSE(scrolls.empty());
    EXPECT_NEAR(scrolls.front().time, 1.0, 0.15);
    for (const TakeEvent& e : scrolls) {
        EXPECT_GE(e.time, 0.85);
        ASSERT_TRUE(e.end);
        EXPECT_LE(*e.end, 3.15);
        ASSERT_TRUE(e.region);
        EXPECT_GT(e.region->w * e.region->h, 0.3);  // most of the picture slides
    }
    EXPECT_TRUE(ofKind(s, Kind::reveal).empty());
    EXPECT_TRUE(ofKind(s, Kind::typing).empty());
}

TEST_F(PictureScan, CharactersTypedOneByOneAreTyping) {
    const std::string line = "typing one character";
    const double t0 = 1.0, step = 0.1;
    std::string filter;
    for (std::size_t k = 1; k <= line.size(); ++k) {
        const double a = t0 + step * static_cast<double>(k - 1);
        const double b = k == line.size() ? 1e6 : a + step;
        if (!filter.empty()) filter += ",";
        filter += std::string("drawtext=fontfile=") + kFont + ":text='" + line.substr(0, k) +
                  "':x=20:y=400:fontsize=30:fontcolor=white:enable='between(t," + std::to_string(a) + "," +
                  std::to_string(b) + ")'";
    }
    const std::string movie = makeClip(dir, "typing.mp4", filter, 5);
    ScriptedViewer viewer;
    const Picture::Scan s = Picture::scanWith(movie, firstTrack(movie), 30, 50, viewer);
    const auto typing = ofKind(s, Kind::typing);
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_GE(typing[0].time, 0.85);
    EXPECT_LE(*typing[0].end, 3.25);
    EXPECT_GE(*typing[0].end - typing[0].time, 1.0);
    ASSERT_TRUE(typing[0].region);
    EXPECT_NEAR(typing[0].region->y + typing[0].region->h / 2, 415.0 / 640, 0.05);
    EXPECT_TRUE(ofKind(s, Kind::scroll).empty());
}

TEST_F(PictureScan, ATakeStoredSidewaysIsScannedUpright) {
    // Stored 640 x 360 and shown turned a quarter clockwise: the panel in the stored top-left
    // corner is shown at the top right of the upright 360 x 640 picture.
    const std::string movie = makeClip(
        dir, "sideways.mp4", "drawbox=x=20:y=20:w=200:h=100:color=white:t=fill:enable='gte(t,1.03)'", 2, 30, "640x360");
    media::testing::turnQuarterClockwise(movie);
    ASSERT_EQ(media::probe(movie).video.at(0).displayWidth, 360);
    int lookedWidth = 0;
    struct Recording : ScriptedViewer {
        int* width;
        void look(const ImageView& frame, Picture::Sighting& out) override {
            *width = frame.width;
            ScriptedViewer::look(frame, out);
        }
    } recording;
    recording.width = &lookedWidth;
    const Picture::Scan s = Picture::scanWith(movie, firstTrack(movie), 30, 20, recording);
    EXPECT_EQ(lookedWidth, 360);
    const auto reveals = ofKind(s, Kind::reveal);
    ASSERT_EQ(reveals.size(), 1u);
    ASSERT_TRUE(reveals[0].region);
    const Rect& r = *reveals[0].region;
    EXPECT_NEAR(r.x, 240.0 / 360, 1.0 / 18);
    EXPECT_NEAR(r.x + r.w, 340.0 / 360, 1.0 / 18);
    EXPECT_NEAR(r.y, 20.0 / 640, 1.0 / 32);
    EXPECT_NEAR(r.y + r.h, 220.0 / 640, 1.0 / 32);
}

TEST_F(PictureScan, ChangesWhereThePersonIsDoNotCount) {
    // A box on the left blinks twice a second.
    const std::string movie =
        makeClip(dir, "blink.mp4", "drawbox=x=20:y=300:w=100:h=100:color=white:t=fill:enable='lt(mod(t,0.5),0.25)'", 3);
    ScriptedViewer free;
    const Picture::Scan seen = Picture::scanWith(movie, firstTrack(movie), 30, 30, free);
    double total = 0;
    for (double v : seen.screen) total += v;
    EXPECT_GT(total, 0.05);

    // The person's mask covers the left half; the head around a face covers the box too.
    for (int variant = 0; variant < 2; ++variant) {
        ScriptedViewer person;
        person.script = [&](int, Picture::Sighting& out) {
            if (variant == 0) {
                Image mask(36, 64, PixelFormat::gray8);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 18; ++x) mask.row(y)[x] = 255;
                out.personMask = std::move(mask);
            } else {
                out.faces.push_back(faceOf(0.25, 0.1, 0.5));  // head: x 0 to 0.5, y 0.325 to 0.85
            }
        };
        const Picture::Scan hidden = Picture::scanWith(movie, firstTrack(movie), 30, 30, person);
        for (std::size_t k = 0; k < hidden.screen.size(); ++k) EXPECT_EQ(hidden.screen[k], 0.0) << variant << " " << k;
        EXPECT_TRUE(ofKind(hidden, Kind::reveal).empty());
    }
}

TEST_F(PictureScan, SlowTracksServeEverySecondSampleAndFaceGapsAreFilled) {
    // 5 frames a second: the frame at 0.0 serves sample 0 and passes over sample 1, and so on.
    const std::string movie = makeClip(dir, "slow.mp4", "", 3, 5);
    ScriptedViewer viewer;
    viewer.script = [](int look, Picture::Sighting& out) {
        if (look == 0) out.faces.push_back(faceOf(0.2));   // presence 0.4
        if (look == 1) out.faces.push_back(faceOf(0.4));   // presence 0.8
        if (look == 1) out.faces.push_back(faceOf(0.1));   // the largest face counts
        if (look >= 13) out.faces.push_back(faceOf(0.6));  // 1.2, capped at 1
        if (look == 2) {
            Face weak = faceOf(0.5);
            weak.confidence = 0.45;  // not kept
            out.faces.push_back(weak);
        }
    };
    const Picture::Scan s = Picture::scanWith(movie, firstTrack(movie), 5, 30, viewer);
    EXPECT_EQ(viewer.looks, 15);
    ASSERT_EQ(s.face.size(), 30u);
    const double expected[] = {0.4, 0.6, 0.8, 0.4, 0.0, 0.0};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(s.face[k], expected[k], 1e-12) << k;
    EXPECT_NEAR(s.face[25], 0.5, 1e-12);
    EXPECT_EQ(s.face[26], 1.0);
    EXPECT_EQ(s.face[29], 1.0);  // after the last measured sample: its value
    // The face leaves at 0.4 s and comes back at 2.5 s (the filled half-way sample counts).
    const auto out = ofKind(s, Kind::faceOut), in = ofKind(s, Kind::faceIn);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_NEAR(out[0].time, 0.4, 1e-12);
    EXPECT_NEAR(in[0].time, 2.5, 1e-12);
    EXPECT_EQ(in[0].strength, 1.0);
}

TEST_F(PictureScan, NothingToScanAndBadInput) {
    const std::string movie = makeClip(dir, "short.mp4", "", 1);
    ScriptedViewer viewer;
    const Picture::Scan none = Picture::scanWith(movie, firstTrack(movie), 30, 0, viewer);
    EXPECT_TRUE(none.screen.empty());
    EXPECT_TRUE(none.focus.empty());
    EXPECT_TRUE(none.face.empty());
    EXPECT_TRUE(none.events.empty());
    EXPECT_EQ(viewer.looks, 0);

    // More samples than the movie has frames for: the rest keep no data.
    const Picture::Scan longer = Picture::scanWith(movie, firstTrack(movie), 30, 25, viewer);
    ASSERT_EQ(longer.screen.size(), 25u);
    EXPECT_EQ(viewer.looks, 5);
    // A frame rate of 0 or not a number takes half a second of tolerance and still ends.
    EXPECT_EQ(Picture::scanWith(movie, firstTrack(movie), 0, 10, viewer).face.size(), 10u);
    EXPECT_EQ(Picture::scanWith(movie, firstTrack(movie), NAN, 10, viewer).face.size(), 10u);

    EXPECT_THROW(Picture::scanWith(movie, firstTrack(movie), 30, -1, viewer), TakeError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Picture::scanWith(movie, firstTrack(movie), 30, 10, viewer, stop.get_token()), TakeError);
    EXPECT_THROW(Picture::scanWith(movie, otherTrack(), 30, 10, viewer), TakeError);
    EXPECT_THROW(Picture::scanWith(dir / "missing.mp4", media::VideoTrack{}, 30, 10, viewer), media::MediaError);
    {
        std::ofstream junk(dir / "junk.mp4");
        junk << "not a movie at all";
    }
    EXPECT_THROW(Picture::scanWith(dir / "junk.mp4", media::VideoTrack{}, 30, 10, viewer), media::MediaError);
}

}  // namespace
}  // namespace tavo::TakeAnalyzer
