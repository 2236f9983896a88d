// The camera and microphone source fed by hand: face detection every few pictures and never
// two at once, a picture that comes again keeping its number, the largest face, the level and silence verdict of microphone buffers, devices
// that are busy or go away, and the choice of a device from a list.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "app/capture/camera_source.h"
#include "fake_capture.h"

namespace tavo::app {
namespace {

using testing::FakeDevices;
using namespace std::chrono_literals;

// A picture whose pixels differ from every other one made here.
std::shared_ptr<const Image> picture() {
    static std::atomic<unsigned> made{0};
    auto image = std::make_shared<Image>(64, 36, PixelFormat::bgra8);
    const unsigned n = ++made;
    image->data()[0] = static_cast<std::uint8_t>(n);
    image->data()[1] = static_cast<std::uint8_t>(n >> 8);
    return image;
}

constexpr int every = CameraSource::faceEvery;

audio_capture::AudioBuffer tone(double db, int frames = 480) {
    audio_capture::AudioBuffer b;
    b.samples.resize(std::size_t(frames));
    // A sine of whole periods whose RMS level is `db` dBFS.
    const double amplitude = std::pow(10.0, db / 20) * std::sqrt(2.0);
    for (int i = 0; i < frames; ++i)
        b.samples[std::size_t(i)] = float(amplitude * std::sin(2 * M_PI * 500 * i / 48000.0));
    return b;
}

audio_capture::AudioBuffer zeros() {
    audio_capture::AudioBuffer b;
    b.samples.assign(480, 0.0f);
    return b;
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(CameraSource, FindsTheFaceEveryFewPicturesNeverTwoAtOnce) {
    FakeDevices devices;
    std::atomic<int> calls{0}, running{0}, overlap{0};
    std::atomic<bool> hold{true};
    devices.finder = [&](const Image&) -> std::optional<Rect> {
        if (++running > 1) ++overlap;
        ++calls;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        return Rect{0.1, 0.2, 0.3, 0.4};
    };
    devices.now = 12.5;
    CameraSource source(devices.backend());
    source.configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
    for (int i = 0; i < every - 1; ++i) devices.camera.onPicture({picture(), 0});
    EXPECT_EQ(calls.load(), 0) << "nothing before the picture that starts a detection";
    // That one starts a detection; while it runs, the next two that would start one start none.
    for (int i = 0; i < 2 * every + 1; ++i) devices.camera.onPicture({picture(), 0});
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    hold = false;
    ASSERT_TRUE(waitFor([&] { return source.face.get().has_value(); }));
    EXPECT_EQ(calls.load(), 1);
    const auto face = source.face.get();
    EXPECT_EQ(face->box, (Rect{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(face->time, 12.5);
    // The next such picture detects again.
    for (int i = 0; i < every; ++i) devices.camera.onPicture({picture(), 0});
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
    EXPECT_EQ(overlap.load(), 0);
    // Pictures carry growing sequence numbers.
    const auto a = source.latest.get()->sequence;
    devices.camera.onPicture({picture(), 0});
    EXPECT_EQ(source.latest.get()->sequence, a + 1);
}

TEST(CameraSource, AStillPictureIsSearchedOnceAndItsFaceStaysFresh) {
    FakeDevices devices;
    std::atomic<int> calls{0};
    devices.finder = [&](const Image&) -> std::optional<Rect> {
        ++calls;
        return Rect{0.4, 0.3, 0.2, 0.2};
    };
    devices.now = 1;
    CameraSource source(devices.backend());
    source.configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
    // A sample camera hands the very same picture on at its rate.
    const auto still = picture();
    for (int i = 0; i < every; ++i) devices.camera.onPicture({still, 0});
    ASSERT_TRUE(waitFor([&] { return source.face.get().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return !source.face.get() || source.face.get()->time == 1; }));
    std::this_thread::sleep_for(20ms);
    devices.now = 5;
    for (int i = 0; i < 10 * every; ++i) devices.camera.onPicture({still, 0});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1) << "the same picture searched again";
    // What was found there still holds: the sighting is as fresh as the picture.
    ASSERT_TRUE(source.face.get());
    EXPECT_EQ(source.face.get()->time, 5);
    EXPECT_EQ(source.face.get()->box, (Rect{0.4, 0.3, 0.2, 0.2}));
    // A new picture is searched.
    for (int i = 0; i < every; ++i) devices.camera.onPicture({picture(), 0});
    EXPECT_TRUE(waitFor([&] { return calls.load() == 2; }));
}

TEST(CameraSource, NoFaceKeepsTheLastOne) {
    FakeDevices devices;
    std::atomic<int> calls{0};
    devices.finder = [&](const Image&) -> std::optional<Rect> {
        if (++calls == 1) return Rect{0.5, 0.5, 0.2, 0.2};
        return std::nullopt;
    };
    devices.now = 3;
    CameraSource source(devices.backend());
    source.configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
    for (int i = 0; i < every; ++i) devices.camera.onPicture({picture(), 0});
    ASSERT_TRUE(waitFor([&] { return source.face.get().has_value(); }));
    devices.now = 9;
    for (int i = 0; i < every; ++i) devices.camera.onPicture({picture(), 0});
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source.face.get()->time, 3);
    // Without a camera the picture and the face go.
    source.configure(std::nullopt, std::nullopt);
    EXPECT_FALSE(source.latest.get());
    EXPECT_FALSE(source.face.get());
}

TEST(CameraSource, APictureWithTheSamePixelsKeepsItsNumberAndTakesTheNewTime) {
    FakeDevices devices;
    CameraSource source(devices.backend());
    source.configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
    const auto first = picture();
    devices.camera.onPicture({first, 1.0});
    ASSERT_TRUE(source.latest.get());
    const std::uint64_t number = source.latest.get()->sequence;
    struct Case {
        const char* what;
        std::shared_ptr<const Image> picture;
        bool same;
    };
    auto copy = std::make_shared<Image>(*first);
    auto changed = std::make_shared<Image>(*first);
    changed->row(35)[4 * 63 + 2] ^= 1;  // one byte, in the last pixel
    const Case cases[] = {
        {"the very same picture", first, true},
        {"a copy of its pixels", copy, true},
        {"one byte changed", changed, false},
        {"the first one again", first, false},
    };
    std::uint64_t expected = number;
    double time = 1;
    for (const Case& c : cases) {
        time += 1;
        devices.camera.onPicture({c.picture, time});
        const auto got = source.latest.get();
        ASSERT_TRUE(got) << c.what;
        if (!c.same) ++expected;
        EXPECT_EQ(got->sequence, expected) << c.what;
        EXPECT_EQ(got->time, time) << c.what << ": the picture's time is when it was taken last";
        if (c.same) {
            EXPECT_EQ(got->buffer, first) << c.what << ": the held picture stays";
        }
    }
}

// The live camera's face searches: the whole picture for the first face, then the part around
// it (for faces near its size) and the whole picture again every few searches (for faces near
// its size or larger) or once it is lost (for every face); the largest face found is the one
// followed.
TEST(FaceTracker, SearchesAroundTheLastFaceAndTheWholePictureNowAndThen) {
    const Rect face{0.4, 0.3, 0.2, 0.4};  // on a 160 x 90 picture: 36 of the 90 rows, 0.4 of the short side
    const Rect small{0.1, 0.1, 0.1, 0.15};
    const FaceSearch whole{std::nullopt, FaceTracker::smallestFace};
    const FaceSearch wholeForFace{std::nullopt, 0.4 * FaceTracker::regionShrink};
    const FaceSearch aroundFace{Rect{0.2, -0.1, 0.6, 1.2}, 0.4 * FaceTracker::regionShrink};
    const FaceSearch aroundSmall{Rect{0.0, -0.05, 0.3, 0.45}, FaceTracker::smallestFace};
    struct Step {
        std::vector<Rect> found;  // empty: nothing; a throw where `fails`
        bool fails;
        FaceSearch expected;
    };
    const std::vector<Step> steps = {
        {{small, face}, false, whole},  // the larger of two is followed
        {{face}, false, aroundFace},   {{face}, false, aroundFace},
        {{face}, false, aroundFace},   {{face}, false, wholeForFace},  // now and then all of it
        {{}, false, aroundFace},       {{small}, false, whole},        // lost: all of it
        {{small}, false, aroundSmall}, {{}, true, aroundSmall},
        {{face}, false, whole},  // a failed search lost it too
    };
    std::vector<FaceSearch> searches;
    std::size_t at = 0;
    FaceTracker tracker([&](const Image&, const FaceSearch& search) {
        searches.push_back(search);
        const Step& step = steps[at];
        if (step.fails) throw std::runtime_error("no detector");
        return step.found;
    });
    const Image image(160, 90, PixelFormat::bgra8);
    for (; at < steps.size(); ++at) {
        const std::optional<Rect> got = tracker(image);
        ASSERT_EQ(searches.size(), at + 1);
        const FaceSearch& s = searches.back();
        const FaceSearch& e = steps[at].expected;
        EXPECT_EQ(s.region.has_value(), e.region.has_value()) << "search " << at;
        if (s.region && e.region) {
            EXPECT_NEAR(s.region->x, e.region->x, 1e-9) << "search " << at;
            EXPECT_NEAR(s.region->y, e.region->y, 1e-9) << "search " << at;
            EXPECT_NEAR(s.region->width, e.region->width, 1e-9) << "search " << at;
            EXPECT_NEAR(s.region->height, e.region->height, 1e-9) << "search " << at;
        }
        EXPECT_NEAR(s.minFace, e.minFace, 1e-9) << "search " << at;
        const std::vector<Rect>& found = steps[at].found;
        const std::optional<Rect> largest =
            found.empty() || steps[at].fails ? std::nullopt : std::optional<Rect>(found.size() > 1 ? face : found[0]);
        EXPECT_EQ(got, largest) << "search " << at;
    }
}

TEST(CameraSource, LevelFollowsTheRmsLevel) {
    struct Case {
        double db;
        float level;
    };
    for (const Case c : {Case{-60, 0}, Case{-50, 0}, Case{-25, 0.5f}, Case{-10, 0.8f}, Case{0, 1}}) {
        EXPECT_NEAR(CameraSource::decibels(tone(c.db)), c.db, 0.05) << c.db;
        EXPECT_NEAR(CameraSource::levelFor(CameraSource::decibels(tone(c.db))), c.level, 0.002) << c.db;
    }
    EXPECT_EQ(CameraSource::levelFor(CameraSource::decibels(zeros())), 0.0f);
    EXPECT_LT(CameraSource::decibels(zeros()), CameraSource::silentBelow);
    // A full-scale square wave is above 0 dBFS: the level stays at 1.
    audio_capture::AudioBuffer loud;
    loud.samples.assign(480, 1.0f);
    EXPECT_EQ(CameraSource::levelFor(CameraSource::decibels(loud)), 1.0f);
}

TEST(CameraSource, SilenceAfterMoreThanAHundredAllZeroBuffers) {
    FakeDevices devices;
    CameraSource source(devices.backend());
    int handed = 0;
    source.onMic = [&](const audio_capture::AudioBuffer&) { ++handed; };
    source.configure(std::nullopt, std::string());
    devices.mic.onBuffer(tone(-25));
    EXPECT_NEAR(source.level.get(), 0.5f, 0.01);
    for (int i = 0; i < 100; ++i) devices.mic.onBuffer(zeros());
    EXPECT_FALSE(source.silent.get()) << "100 in a row are not yet silence";
    EXPECT_EQ(source.level.get(), 0.0f);
    devices.mic.onBuffer(zeros());
    EXPECT_TRUE(source.silent.get());
    // One buffer with sound, however quiet, clears it at once.
    devices.mic.onBuffer(tone(-120));
    EXPECT_FALSE(source.silent.get());
    for (int i = 0; i < 101; ++i) devices.mic.onBuffer(zeros());
    EXPECT_TRUE(source.silent.get());
    // Reconfiguring starts without a verdict.
    source.configure(std::nullopt, std::string("other"));
    EXPECT_FALSE(source.silent.get());
    EXPECT_EQ(handed, 204);
}

// A silent microphone is still one that can be recorded (its voice may come later); one that
// cannot be opened is not, and when that is for want of a sound server it is flagged rather
// than told in the server's words.
TEST(CameraSource, AQuietMicrophoneIsOpenAndAMissingSoundServerIsFlagged) {
    FakeDevices devices;
    CameraSource source(devices.backend());
    std::vector<std::string> problems;
    source.onProblem = [&](const std::string& p) { problems.push_back(p); };
    EXPECT_FALSE(source.micOpen()) << "none asked for";
    source.configure(std::nullopt, std::string());
    for (int i = 0; i < 150; ++i) devices.mic.onBuffer(zeros());
    EXPECT_TRUE(source.silent.get());
    EXPECT_TRUE(source.micOpen());
    devices.mic.onFailure("recording from the default input stopped: Connection terminated");
    EXPECT_FALSE(source.micOpen()) << "a microphone that died";

    struct Case {
        bool noServer;
        std::vector<std::string> told;
    };
    for (const Case& c : {Case{true, {}}, Case{false, {"can't record the default input: No such entity"}}}) {
        CameraSource::Backend backend = devices.backend();
        backend.openMic = [&c](const audio_capture::StreamOptions&,
                               audio_capture::StreamHandlers) -> std::unique_ptr<audio_capture::AudioStream> {
            throw audio_capture::AudioCaptureError(c.noServer ? "can't record the default input: Connection refused"
                                                              : "can't record the default input: No such entity",
                                                   c.noServer);
        };
        CameraSource unusable(backend);
        std::vector<std::string> told;
        unusable.onProblem = [&](const std::string& p) { told.push_back(p); };
        unusable.configure(std::nullopt, std::string());
        unusable.retryMissing();  // tried again: not told again
        EXPECT_FALSE(unusable.micOpen());
        EXPECT_EQ(unusable.noSoundServer.get(), c.noServer);
        EXPECT_EQ(told, c.told);
    }
}

TEST(CameraSource, ABusyCameraIsNamedAndTriedAgainWhenDevicesChange) {
    FakeDevices devices;
    devices.busy.emplace("is busy: another program is using it");
    CameraSource source(devices.backend());
    std::vector<std::string> problems;
    std::mutex mutex;
    source.onProblem = [&](const std::string& p) {
        std::lock_guard lock(mutex);
        problems.push_back(p);
    };
    std::atomic<int> changes{0};
    source.onDevicesChanged = [&] { ++changes; };
    source.configure(camera::CameraDevice{"/dev/video0", "Desk Cam"}, std::string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "The camera Desk Cam is busy: another program is using it");
    EXPECT_FALSE(source.cameraOpen());
    EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::busy);
    EXPECT_EQ(devices.micOpens, 1) << "the microphone works without the camera";
    // A change of devices that does not free it: tried again, not told again.
    devices.onChange();
    EXPECT_EQ(devices.cameraOpens, 2);
    EXPECT_EQ(problems.size(), 1u);
    devices.busy.reset();
    devices.onChange();
    EXPECT_EQ(devices.cameraOpens, 3);
    EXPECT_TRUE(source.cameraOpen());
    EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::none);
    devices.camera.onPicture({picture(), 0});
    EXPECT_TRUE(source.latest.get());
    // Unplugged while running: the picture goes, the user is told, and a replug brings it back.
    devices.camera.onFailure("The camera Desk Cam was unplugged");
    EXPECT_FALSE(source.latest.get());
    EXPECT_EQ(problems.back(), "The camera Desk Cam was unplugged");
    EXPECT_FALSE(source.cameraOpen());
    EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::missing);
    devices.onChange();
    EXPECT_EQ(devices.cameraOpens, 4);
    EXPECT_TRUE(source.cameraOpen());
    EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::none);
    devices.camera.onPicture({picture(), 0});
    EXPECT_TRUE(source.latest.get());
    // A microphone that dies is opened again on the next change too.
    devices.mic.onFailure("recording from the default input stopped: Connection terminated");
    devices.onChange();
    EXPECT_EQ(devices.micOpens, 2);
    EXPECT_EQ(changes, 4) << "each change is passed on, for the lists of devices";
}

TEST(CameraSource, KeepsWhyTheCameraWouldNotOpenUntilItOpensOrIsNoLongerWanted) {
    using Kind = camera::CameraError::Kind;
    const struct {
        Kind kind;
        CameraTrouble trouble;
    } cases[] = {
        {Kind::busy, CameraTrouble::busy},
        {Kind::notAllowed, CameraTrouble::denied},
        {Kind::missing, CameraTrouble::missing},
        {Kind::other, CameraTrouble::missing},  // no usable format: no camera to have
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FakeDevices devices;
        devices.busy = "cannot be opened";
        devices.failure = c.kind;
        CameraSource source(devices.backend());
        source.configure(camera::CameraDevice{"/dev/video0", "Desk Cam"}, std::nullopt);
        EXPECT_FALSE(source.cameraOpen());
        EXPECT_EQ(source.cameraTrouble.get(), c.trouble);
        // Without a camera wanted nothing is wrong with one.
        source.configure(std::nullopt, std::nullopt);
        EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::none);
        source.configure(camera::CameraDevice{"/dev/video0", "Desk Cam"}, std::nullopt);
        EXPECT_EQ(source.cameraTrouble.get(), c.trouble);
        source.stop();
        EXPECT_EQ(source.cameraTrouble.get(), CameraTrouble::none);
    }
}

TEST(CameraSource, ChoosesThePreferredDeviceWhileListedElseTheFirst) {
    const std::vector<DeviceInfo> two{{"usb", "USB Mic"}, {"desk", "Desk Mic"}};
    const struct {
        const char* what;
        std::vector<DeviceInfo> devices;
        std::optional<std::string> preferred;
        std::optional<DeviceInfo> chosen;
    } cases[] = {
        {"the preferred one, not the first", two, "desk", two[1]},
        {"no preference: the first, the system's default", two, std::nullopt, two[0]},
        {"the preferred one unplugged: the first", two, "gone", two[0]},
        {"an empty preference names no device", two, "", two[0]},
        {"nothing listed", {}, "desk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CameraSource::choose(c.devices, c.preferred), c.chosen) << c.what;
}

}  // namespace
}  // namespace tavo::app
