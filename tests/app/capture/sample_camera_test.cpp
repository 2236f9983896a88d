// The sample camera behind the camera source: a real face picture played at 30 pictures per
// second whose face box is the detector's own, a short movie that loops, pictures reduced as
// asked, and files it cannot use.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "app/capture/camera_source.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/faces/faces.h"
#include "platform/image/picture_file.h"

namespace tavo::app {
namespace {

using namespace std::chrono_literals;

std::string fixture(const char* name) {
    const char* dir = std::getenv("TAVO_FIXTURES");
    return std::string(dir ? dir : TAVO_BINARY_DIR "/fixtures") + "/app/" + name;
}

TEST(SampleCamera, PlaysAPictureAtThirtyAndItsFaceIsTheDetectorsOwn) {
    const std::string path = fixture("astronaut.png");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    setenv("TAVO_SAMPLE_CAMERA", path.c_str(), 1);
    const auto devices = CameraSource::cameras();
    ASSERT_EQ(devices.size(), 1u) << "the sample stands in for every camera";
    ASSERT_EQ(devices[0].id, "sample:" + path);
    const auto device = camera::sampleCamera();
    ASSERT_TRUE(device);

    CameraSource source;
    source.configure(*device, std::nullopt);
    // The detector runs on a utility thread; a sanitizer build on a busy machine needs seconds.
    for (int i = 0; i < 2000 && !source.face.get(); ++i) std::this_thread::sleep_for(10ms);
    const auto face = source.face.get();
    ASSERT_TRUE(face) << "a face within 20 s";

    // The detector's largest face on the same picture, bottom-left origin, as the first search
    // asks: the whole picture, for faces from the smallest a user frames.
    const Image picture = readPicture(path, 8192);
    FaceDetector detector;
    FaceOptions options;
    options.origin = Origin::bottomLeft;
    options.minFace = FaceTracker::smallestFace;
    const auto faces = detector.detect(picture.view(), options);
    ASSERT_FALSE(faces.empty());
    const Face* largest = &faces[0];
    for (const Face& f : faces)
        if (f.box.area() > largest->box.area()) largest = &f;
    EXPECT_DOUBLE_EQ(face->box.x, largest->box.x);
    EXPECT_DOUBLE_EQ(face->box.y, largest->box.y);
    EXPECT_DOUBLE_EQ(face->box.width, largest->box.w);
    EXPECT_DOUBLE_EQ(face->box.height, largest->box.h);
    // The astronaut's face is in the upper middle of the picture (y counts upwards).
    EXPECT_GT(face->box.y, 0.4);
    EXPECT_NEAR(face->box.x + face->box.width / 2, 0.45, 0.15);

    const auto a = source.latest.get();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->buffer->width(), picture.width());
    // The same picture again and again: it keeps its number, and its time is each showing's.
    const double t0 = clock::monotonicNow();
    std::set<double> times;
    while (clock::monotonicNow() - t0 < 1.0) {
        const auto now = source.latest.get();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->sequence, a->sequence);
        times.insert(now->time);
        std::this_thread::sleep_for(5ms);
    }
    const double rate = double(times.size() - 1) / (clock::monotonicNow() - t0);
    EXPECT_LE(rate, 31.5);
    EXPECT_GE(rate, 20.0);
    source.stop();
    unsetenv("TAVO_SAMPLE_CAMERA");
}

TEST(SampleCamera, AShortMovieLoops) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavo-sample-camera-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A movie as a file holds it, and one of JPEG pictures as a camera sends them.
    for (const auto& [file, encoding] :
         {std::pair{"loop.mp4", "-pix_fmt yuv420p"}, std::pair{"loop.mkv", "-c:v mjpeg -pix_fmt yuvj422p"}}) {
        const auto movie = dir / file;
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 -frames:v 6 " +
            std::string(encoding) + " '" + movie.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << file;
        CameraSource source;
        source.configure(camera::CameraDevice{"sample:" + movie.string(), "Sample camera"}, std::nullopt);
        for (int i = 0; i < 200 && !source.latest.get(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(source.latest.get()) << file;
        // Six pictures last 0.2 s: a thirteenth picture means it went round twice.
        for (int i = 0; i < 300 && source.latest.get()->sequence <= 12; ++i) std::this_thread::sleep_for(10ms);
        const auto later = source.latest.get();
        EXPECT_GT(later->sequence, 12u) << file;
        EXPECT_EQ(later->buffer->width(), 320) << file;
        source.stop();
    }
    std::filesystem::remove_all(dir);
}

TEST(SampleCamera, AMovieComesReducedAsAskedAPictureAlwaysWhole) {
    // A movie is converted picture by picture, so one reduced by 2 costs a quarter of the work;
    // a still picture costs nothing per picture and is handed on whole. The pictures loop: 60
    // pictures last 2 s, and the movies are looked at for up to 3 s at each size.
    const auto dir = std::filesystem::temp_directory_path() / ("tavo-sample-reduced-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A movie of JPEG pictures is decoded as an MJPEG camera's pictures are, reduced by the decoder.
    struct Case {
        const char* file;
        const char* encoding;
        bool reduces;
    };
    const Case cases[] = {{"movie.mp4", "-frames:v 60 -pix_fmt yuv420p", true},
                          {"jpegs.mkv", "-frames:v 60 -c:v mjpeg -pix_fmt yuvj422p", true},
                          {"still.png", "-frames:v 1", false}};
    for (const Case& c : cases) {
        const auto path = dir / c.file;
        const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 " +
                                 std::string(c.encoding) + " '" + path.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << c.file;
        CameraSource source;
        source.reduce(2);  // asked before the camera opens
        source.configure(camera::CameraDevice{"sample:" + path.string(), "Sample camera"}, std::nullopt);
        // Waits up to 3 s for a picture of this width.
        auto pictureOfWidth = [&](int width) -> std::optional<CameraFrame> {
            for (int i = 0; i < 300; ++i) {
                if (const auto p = source.latest.get(); p && p->buffer->width() == width) return p;
                std::this_thread::sleep_for(10ms);
            }
            return std::nullopt;
        };
        // The sizes rounded up: 180 by 8 is 23.
        for (const int reduction : {2, 4, 8, 1}) {
            const std::string what = std::string(c.file) + " reduced by " + std::to_string(reduction);
            source.reduce(reduction);
            const int expected = c.reduces ? reduction : 1;
            const auto picture = pictureOfWidth((320 + expected - 1) / expected);
            ASSERT_TRUE(picture) << what;
            EXPECT_EQ(picture->buffer->height(), (180 + expected - 1) / expected) << what;
            EXPECT_EQ(picture->reduction, expected) << what;
        }
        source.stop();
    }
    std::filesystem::remove_all(dir);
}

TEST(SampleCamera, AFileItCannotUseIsNamed) {
    CameraSource source;
    std::vector<std::string> problems;
    source.onProblem = [&](const std::string& p) { problems.push_back(p); };
    source.configure(camera::CameraDevice{"sample:/nonexistent/face.png", "Sample camera"}, std::nullopt);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("/nonexistent/face.png"), std::string::npos) << problems[0];
    EXPECT_FALSE(source.latest.get());
}

}  // namespace
}  // namespace tavo::app
