// The studio on a desktop of two monitors (one X screen split by XRandR, as a laptop beside an
// external display is): it opens under the pointer or where TAVO_SCREEN says, and moves with its
// frame, capture and panels from the settings menu's "Move to Display". And the deck's
// microphone toggle as the sound server and the microphone come and go.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "app/app_shell/studio_commands.h"
#include "app/deck_and_review/control_deck.h"
#include "app/model/defaults_store.h"
#include "app/model/studio.h"
#include "app/monitor/monitor_view.h"
#include "app/monitor/phone_view.h"
#include "app/reel/reel_maker.h"
#include "app/studio_chrome/cards.h"
#include "app/studio_session/studio_session.h"
#include "app/updates/updates.h"
#include "platform/process/child_process.h"
#include "platform/screen_capture/screen_capture.h"
#include "support/fake_http_server.h"

// Last: Xlib's macros (Bool, Status, None) would break the headers above.
#include "../capture/fake_capture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

// Splits the 1280 x 800 root window into a left monitor 640 wide and a right one 640 wide; the
// right one is primary.
bool splitRoot() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Window root = DefaultRootWindow(dpy);
    // The left monitor takes over the screen's output (which replaces the monitor the server
    // made for it); the right one has none.
    RROutput output = 0;
    int count = 0;
    if (XRRMonitorInfo* old = XRRGetMonitors(dpy, root, False, &count)) {
        if (count > 0 && old[0].noutput > 0) output = old[0].outputs[0];
        XRRFreeMonitors(old);
    }
    const struct {
        const char* name;
        int x;
        bool primary;
    } halves[] = {{"LEFT", 0, false}, {"RIGHT", 640, true}};
    for (const auto& h : halves) {
        const bool withOutput = h.x == 0 && output != 0;
        XRRMonitorInfo* m = XRRAllocateMonitor(dpy, withOutput ? 1 : 0);
        if (withOutput) m->outputs[0] = output;
        m->name = XInternAtom(dpy, h.name, False);
        m->primary = h.primary;
        m->automatic = False;
        m->x = h.x, m->y = 0, m->width = 640, m->height = 800;
        m->mwidth = 169, m->mheight = 211;
        XRRSetMonitor(dpy, root, m);
        XRRFreeMonitors(m);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

void warpPointer(int x, int y) {
    Display* dpy = XOpenDisplay(nullptr);
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

QScreen* screenNamed(const char* name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name) return s;
    return nullptr;
}

class StudioScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(splitRoot()) << "no X display";
        static int argc = 1;
        static char name[] = "studio_screens_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two monitors are not screens to Qt";
        left_ = screenNamed("LEFT");
        right_ = screenNamed("RIGHT");
        ASSERT_TRUE(left_ && right_);
        folder_ = fs::temp_directory_path() / ("tavo-screens-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        setenv("HOME", folder_.c_str(), 1);
        setenv("XDG_VIDEOS_DIR", (folder_ / "Videos").c_str(), 1);
        unsetenv("TAVO_SCREEN");
        studio_ = std::make_unique<Studio>(std::make_shared<DefaultsStore>(folder_ / "defaults.json"));
        session_ = std::make_unique<StudioSession>(*studio_);
    }
    void TearDown() override {
        session_.reset();
        studio_.reset();
        for (const char* name : {"TAVO_SCREEN", "TAVO_SAMPLE_CAMERA", "TAVO_CUT_PATH", "FAKE_ENGINE_DIR"})
            unsetenv(name);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void openAndSettle() {
        session_->open();
        QTest::qWait(300);
    }
    // Sets a variable the studio reads, with the studio stopped: the studio's threads read the
    // environment (the sound server's client does), and a name added while they run moves the
    // environment's table under them (always, under the address sanitizer).
    void setWithTheStudioStopped(std::initializer_list<std::pair<const char*, std::string>> variables) {
        session_.reset();
        studio_.reset();
        for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
        studio_ = std::make_unique<Studio>(std::make_shared<DefaultsStore>(folder_ / "defaults.json"));
        session_ = std::make_unique<StudioSession>(*studio_);
    }
    // The open microphone sends digital silence long enough to be called silent.
    void silenceTheMic() {
        audio_capture::StreamHandlers mic;
        {
            std::lock_guard lock(devices_.mutex);
            mic = devices_.mic;
        }
        audio_capture::AudioBuffer zeros;
        zeros.samples.assign(480, 0.0f);
        for (int i = 0; i <= CameraSource::silentRun; ++i) mic.onBuffer(zeros);
    }
    // Whether a global rectangle lies within a screen.
    static bool within(const QRect& r, QScreen* s) { return s->geometry().contains(r); }

    static QApplication* app_;
    testing::FakeDevices devices_;  // outlives the session a test makes with it
    QScreen* left_ = nullptr;
    QScreen* right_ = nullptr;
    fs::path folder_;
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<StudioSession> session_;
};
QApplication* StudioScreens::app_ = nullptr;

TEST_F(StudioScreens, OpensOnTheScreenUnderThePointer) {
    for (QScreen* under : {left_, right_}) {
        warpPointer(under->geometry().center().x(), under->geometry().center().y());
        QTest::qWait(50);
        openAndSettle();
        EXPECT_EQ(session_->screen(), under) << under->name().toStdString();
        EXPECT_EQ(session_->viewfinder().dimPanel().geometry(), under->geometry());
        EXPECT_TRUE(within(session_->viewfinder().framePanel().geometry(), under));
        ASSERT_TRUE(session_->monitor().panel());
        EXPECT_TRUE(within(session_->monitor().panel()->geometry(), under));
        studio_->setPhase(Phase::idle);
        QTest::qWait(50);
    }
}

TEST_F(StudioScreens, TheSwitchNamesTheScreenByItsPlaceInTheList) {
    const auto all = QGuiApplication::screens();
    const qsizetype leftIndex = all.indexOf(left_);
    warpPointer(right_->geometry().center().x(), 400);
    setWithTheStudioStopped({{"TAVO_SCREEN", std::to_string(leftIndex)}});
    openAndSettle();
    EXPECT_EQ(session_->screen(), left_);
    studio_->setPhase(Phase::idle);
    // A value that names no screen is passed over: the pointer decides.
    setenv("TAVO_SCREEN", "RIGHT", 1);
    warpPointer(left_->geometry().center().x(), 400);
    ::testing::internal::CaptureStderr();
    openAndSettle();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(session_->screen(), left_);
    EXPECT_NE(said.find("TAVO_SCREEN=RIGHT is not a screen number (0 to 1)"), std::string::npos) << said;
}

TEST_F(StudioScreens, MovesToAnotherDisplayWhileFraming) {
    warpPointer(left_->geometry().center().x(), 400);
    openAndSettle();
    ASSERT_EQ(session_->screen(), left_);
    // Only while framing: in review the studio stays where it is.
    studio_->setPhase(Phase::review);
    session_->moveTo(right_);
    EXPECT_EQ(session_->screen(), left_);
    studio_->setPhase(Phase::framing);

    const Rect before = session_->frame().homeRect();
    session_->moveTo(right_);
    QTest::qWait(300);
    EXPECT_EQ(session_->screen(), right_);
    // The frame keeps its place as fractions of the screen (both are the same size here), and
    // the fractions were stored on leaving.
    const Rect after = session_->frame().homeRect();
    EXPECT_NEAR(after.x, before.x, 0.5);
    EXPECT_NEAR(after.height, before.height, 0.5);
    ASSERT_TRUE(studio_->prefs().home);
    EXPECT_NEAR((*studio_->prefs().home)[0] * 640, before.x, 0.5);
    EXPECT_EQ(session_->viewfinder().dimPanel().geometry(), right_->geometry());
    EXPECT_TRUE(within(session_->viewfinder().framePanel().geometry(), right_));
    EXPECT_TRUE(within(session_->monitor().panel()->geometry(), right_));
    // The render loop gets the right monitor's origin, so following the pointer works there.
    const RenderInputs in = session_->renderLoop().inputs.get();
    EXPECT_EQ(in.displayOrigin.x, 640);
    EXPECT_EQ(in.displaySize.width, 640);
    // Capture follows to the right monitor.
    std::uint32_t rightId = 0;
    for (const auto& d : screen_capture::displays())
        if (d.name == "RIGHT") rightId = d.id;
    EXPECT_EQ(session_->captureDisplay(), rightId);
}

// Closed to the tray the studio shows and records nothing: capture, the render loop and the
// panels' ticks stop, and opening it again starts them all.
TEST_F(StudioScreens, ClosedToTheTrayNothingRunsUntilItOpensAgain) {
    warpPointer(left_->geometry().center().x(), 400);
    openAndSettle();
    ASSERT_TRUE(session_->renderLoop().running());
    ASSERT_TRUE(session_->screenSource().running());
    session_->controller().close();
    QTest::qWait(100);
    EXPECT_FALSE(session_->renderLoop().running());
    EXPECT_FALSE(session_->screenSource().running());
    EXPECT_FALSE(session_->screenSource().latest.get());
    openAndSettle();
    EXPECT_EQ(studio_->phase(), Phase::framing);
    EXPECT_TRUE(session_->renderLoop().running());
    EXPECT_TRUE(session_->screenSource().running());
    for (int i = 0; i < 100 && !session_->screenSource().latest.get(); ++i) QTest::qWait(10);
    EXPECT_TRUE(session_->screenSource().latest.get()) << "capture delivers again";
}

// The screen card's Try Again starts capture again when it had stopped, rather than only hiding
// the card.
TEST_F(StudioScreens, TryAgainStartsAStoppedCaptureAgain) {
    openAndSettle();
    ASSERT_TRUE(session_->screenSource().running());
    session_->screenSource().stop();
    studio_->setScreenAccess(false);
    session_->actions().retryAccess();
    EXPECT_TRUE(session_->screenSource().running());
    EXPECT_TRUE(studio_->screenAccess());
}

// The tray's "Open Latest Reel": offered once a reel is finished, it shows that reel's take in
// review, and is left out while that take is the one under review.
TEST_F(StudioScreens, TheTrayOpensTheNewestReelInReview) {
    const fs::path engine = folder_ / "engine";
    fs::create_directories(engine);
    std::ofstream(engine / "default.txt") << "write\n"
                                             R"(say {"caption":"A reel.","cover":"@COVER@","duration":"9",)"
                                             R"("event":"done","video":"@OUT@"})"
                                             "\n";
    setWithTheStudioStopped(
        {{"TAVO_CUT_PATH", TAVO_SOURCE_DIR "/tests/app/fake_engine"}, {"FAKE_ENGINE_DIR", engine.string()}});
    const auto offered = [this] {
        for (const auto& item : StudioCommands::menu(session_->menuState()))
            if (item.action == StudioCommands::Action::openLatestReel) return true;
        return false;
    };
    openAndSettle();
    EXPECT_FALSE(offered()) << "no reel yet";

    const Take take{folder_ / "Videos" / "Tavo" / "take 1.mp4", 12};
    fs::create_directories(take.url.parent_path());
    std::ofstream(take.url) << "movie";
    session_->reels().make(take, "");
    for (int i = 0; i < 200 && !session_->menuState().latestReelTake; ++i) QTest::qWait(50);
    ASSERT_EQ(session_->menuState().latestReelTake, take.url);
    EXPECT_TRUE(offered());

    session_->openLatestReel();
    EXPECT_EQ(studio_->phase(), Phase::review);
    ASSERT_TRUE(studio_->take());
    EXPECT_EQ(studio_->take()->url, take.url);
    // The phone plays the reel; "Show take" turns it back to the take.
    const auto job = session_->reels().job(take);
    ASSERT_TRUE(job && job->video);
    PhoneView* phone = session_->monitorView()->phone();
    EXPECT_EQ(phone->player()->url(), job->video);
    session_->reels().setShowReel(false);
    EXPECT_EQ(phone->player()->url(), take.url);
    session_->reels().setShowReel(true);
    EXPECT_FALSE(offered()) << "its take is under review";
    // Another take under review: the reel is offered again.
    studio_->setTake(Take{folder_ / "other.mp4", 3});
    EXPECT_TRUE(offered());
}

// Opening the studio asks the maker's site for a newer release (the settings menu offers what it
// finds; a build of no version never finds one newer, so only the asking is seen here).
TEST_F(StudioScreens, OpeningTheStudioChecksForANewerRelease) {
    test::FakeHttpServer server;
    server.answer("/tavo/version.json", {.body = R"({"version":"99.0","url":"https://example.org/tavo"})"});
    setWithTheStudioStopped({{"TAVO_UPDATES_TEST_ORIGIN", server.origin()}});
    openAndSettle();
    for (int i = 0; i < 200 && server.requests().empty(); ++i) QTest::qWait(20);
    unsetenv("TAVO_UPDATES_TEST_ORIGIN");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path(), "/tavo/version.json");
}

// Without a sound server the deck's microphone warns and says why; once a server starts, the
// microphone is had again and the toggle is the live one.
TEST_F(StudioScreens, TheMicWarnsWhileNoSoundServerRunsAndComesBackWithOne) {
    const fs::path pulse = folder_ / "pulse";
    fs::create_directories(pulse);
    const fs::path socket = pulse / "native";
    // The server started below finds its folder in XDG_RUNTIME_DIR, set here as well: with the
    // studio running, a variable it does not have yet would move the environment under it.
    setWithTheStudioStopped({{"PULSE_SERVER", "unix:" + socket.string()},
                             {"PULSE_CLIENTCONFIG", "/dev/null"},
                             {"XDG_RUNTIME_DIR", pulse.string()}});
    struct Unset {
        ~Unset() {
            unsetenv("PULSE_SERVER");
            unsetenv("PULSE_CLIENTCONFIG");
        }
    } unset;
    const auto mic = [this] {
        auto* deck = session_->monitorView() ? session_->monitorView()->findChild<ControlDeck*>() : nullptr;
        return deck ? std::optional(deck->micToggle()) : std::nullopt;
    };
    openAndSettle();
    for (int i = 0; i < 100 && studio_->soundServer(); ++i) QTest::qWait(20);
    ASSERT_TRUE(mic());
    EXPECT_FALSE(mic()->enabled);
    EXPECT_EQ(mic()->symbol, "microphone-off");
    EXPECT_EQ(mic()->label, "No sound");
    EXPECT_NE(mic()->help.find("No sound server is running"), std::string::npos) << mic()->help;

    const std::string pulseaudio = "/usr/bin/pulseaudio";
    if (!fs::exists(pulseaudio)) GTEST_SKIP() << "no pulseaudio to start";
    std::ofstream(pulse / "default.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                        << socket.string() << "\n"
                                        << "load-module module-null-sink sink_name=feed\n"
                                        << "set-default-source feed.monitor\n";
    process::Child server({pulseaudio,
                           {"--daemonize=no", "--system=no", "-n", "-F", (pulse / "default.pa").string(),
                            "--use-pid-file=no", "--exit-idle-time=-1", "--log-target=stderr"},
                           pulse / "server.log",
                           0,
                           true},
                          {});
    for (int i = 0; i < 250 && !studio_->soundServer(); ++i) QTest::qWait(20);
    EXPECT_TRUE(studio_->soundServer()) << "the server was not found within 5 s";
    EXPECT_TRUE(mic()->on);
    EXPECT_TRUE(mic()->enabled);
    EXPECT_EQ(mic()->label, "Mic");
    session_->controller().close();
    server.terminate();
    server.waitForExit(2);
}

// A stand-in microphone at known levels: the deck's ring follows the level within the meter's
// step and is left alone for smaller changes; a run of digital silence shows the microphone as
// unusable, and the first sound after it as usable again.
TEST_F(StudioScreens, TheDeckShowsTheMicrophonesLevelAndItsSilence) {
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    ASSERT_TRUE(studio_->prefs().micOn);
    openAndSettle();
    ASSERT_TRUE(devices_.mic.onBuffer) << "the microphone was not opened";
    auto* deck = session_->monitorView() ? session_->monitorView()->findChild<ControlDeck*>() : nullptr;
    ASSERT_TRUE(deck);
    // Every sample at `db` dBFS; nothing: all zeros.
    const auto buffer = [](std::optional<double> db) {
        audio_capture::AudioBuffer b;
        b.samples.assign(480, db ? float(std::pow(10.0, *db / 20)) : 0.0f);
        return b;
    };
    const auto levelOf = [](double db) { return CameraSource::levelFor(db); };
    const struct {
        std::optional<double> db;  // what the microphone sends
        int buffers;
        float level;  // the studio's level after it
        bool usable;
    } steps[] = {
        {-25, 1, levelOf(-25), true},
        {-24, 1, levelOf(-25), true},  // 0.02 up: too little to show
        {-23, 1, levelOf(-23), true},
        {std::nullopt, CameraSource::silentRun, 0, true},  // silent, but not yet for long enough
        {std::nullopt, 1, 0, false},
        {-25, 1, levelOf(-25), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.db ? std::to_string(*step.db) + " dB" : "silence");
        for (int i = 0; i < step.buffers; ++i) devices_.mic.onBuffer(buffer(step.db));
        // Each of these changes the model at the studio's next tick; the one too small for the
        // meter must still be so after a few.
        for (int i = 0;
             i < 100 && (std::abs(studio_->micLevel() - step.level) > 1e-4f || studio_->micAccess() != step.usable);
             ++i)
            QTest::qWait(20);
        QTest::qWait(100);
        EXPECT_NEAR(studio_->micLevel(), step.level, 1e-4f);
        EXPECT_EQ(studio_->micAccess(), step.usable);
        const DeckRules::Toggle mic = deck->micToggle();
        EXPECT_EQ(mic.symbol, step.usable ? "microphone" : "microphone-blocked");
        if (step.usable) {
            EXPECT_NEAR(mic.level, step.level, 1e-4);
        } else {
            // A click on the silent microphone opens the sound settings, where it is muted or
            // turned down (here a stand-in volume control that leaves a mark).
            const fs::path tools = folder_ / "tools", mark = folder_ / "sound-settings-opened";
            fs::create_directories(tools);
            std::ofstream(tools / "pavucontrol") << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
            fs::permissions(tools / "pavucontrol", fs::perms::owner_all);
            const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
            const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
            const std::string desktopWas = desktop ? desktop : "";
            setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
            unsetenv("XDG_CURRENT_DESKTOP");
            QTest::mouseClick(deck, Qt::LeftButton, {}, deck->control(1).center().toPoint());
            for (int i = 0; i < 100 && !fs::exists(mark); ++i) QTest::qWait(20);
            setenv("PATH", path.c_str(), 1);
            if (desktop) setenv("XDG_CURRENT_DESKTOP", desktopWas.c_str(), 1);
            EXPECT_TRUE(fs::exists(mark)) << "the sound settings were not opened";
        }
    }
    // A picture to look at: the ring drawn for the level heard last, half way round.
    EXPECT_NEAR(deck->ringLevel(), levelOf(-25), 1e-4);
    QImage picture(deck->size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(QColor(33, 33, 33));  // the monitor's dark glass under the deck
    QPainter painter(&picture);
    deck->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "studio-session-pictures";
    fs::create_directories(out);
    EXPECT_TRUE(picture.save(QString::fromStdString((out / "deck-mic-level.png").string())));
    session_->controller().close();
}

// A Bluetooth headset, the system's default, goes silent: it is set aside for the USB
// microphone, with a toast and a log line. The USB one going silent in turn is kept (and shows
// as unusable); a device coming or going brings the headset back.
TEST_F(StudioScreens, ASilentBluetoothMicrophoneGivesWayToTheNextUntilDevicesChange) {
    devices_.mics = std::vector<audio_capture::AudioDevice>{{"bluez_input.headset", "Headset", true},
                                                            {"alsa_input.usb", "USB Mic", false}};
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    openAndSettle();
    ASSERT_EQ(studio_->micName(), "Headset");
    const auto opened = [this] {
        std::lock_guard lock(devices_.mutex);
        return std::pair(devices_.micOpens, devices_.micSource);
    };

    ::testing::internal::CaptureStderr();
    silenceTheMic();
    for (int i = 0; i < 100 && studio_->micName() != "USB Mic"; ++i) QTest::qWait(20);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(studio_->micName(), "USB Mic");
    EXPECT_EQ(opened().second, "alsa_input.usb") << "the default input is the headset";
    EXPECT_EQ(studio_->toast(), "Headset isn't sending sound. Using USB Mic");
    EXPECT_NE(said.find("Tavo: Headset sends only silence; setting it aside until a device reconnects\n"),
              std::string::npos)
        << said;
    QTest::qWait(100);
    EXPECT_TRUE(studio_->micAccess()) << "the new microphone is not silent";

    const auto before = opened();
    silenceTheMic();
    for (int i = 0; i < 100 && studio_->micAccess(); ++i) QTest::qWait(20);
    QTest::qWait(100);
    EXPECT_FALSE(studio_->micAccess());
    EXPECT_EQ(studio_->micName(), "USB Mic");
    EXPECT_EQ(opened(), before) << "a silent USB microphone is kept";

    devices_.onChange();
    for (int i = 0; i < 100 && studio_->micName() != "Headset"; ++i) QTest::qWait(20);
    EXPECT_EQ(studio_->micName(), "Headset");
    EXPECT_EQ(opened().second, "");
    session_->controller().close();
}

// With no other microphone the silent headset is set aside once, without a toast: the take goes
// on without a usable microphone, shown as such while the silence lasts, and said only once.
TEST_F(StudioScreens, ASilentBluetoothMicrophoneWithNoOtherIsSaidOnceWithoutAToast) {
    devices_.mics = std::vector<audio_capture::AudioDevice>{{"bluez_input.headset", "Headset", true}};
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    openAndSettle();
    ASSERT_EQ(studio_->micName(), "Headset");
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        silenceTheMic();
        for (int i = 0; i < 100 && (studio_->micName() != "" || studio_->micAccess()); ++i) QTest::qWait(20);
        QTest::qWait(100);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(studio_->micName(), "");
    EXPECT_FALSE(studio_->micAccess());
    EXPECT_FALSE(studio_->toast());
    const std::string line = "Tavo: Headset sends only silence";
    const auto first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
    session_->controller().close();
}

TEST_F(StudioScreens, ListsTheDevicesAndNamesTheChosenOnesOnOpeningAndWhenDevicesChange) {
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    // The sample camera is the only camera listed; the microphones are the sound server's, if any.
    const auto sample = [](const fs::path& file) { return DeviceInfo{"sample:" + file.string(), "Sample camera"}; };
    const fs::path first = folder_ / "first.png", second = folder_ / "second.png";
    setenv("TAVO_SAMPLE_CAMERA", first.c_str(), 1);
    const std::vector<DeviceInfo> mics = CameraSource::mics();
    openAndSettle();
    EXPECT_EQ(studio_->cameras(), std::vector{sample(first)});
    EXPECT_EQ(studio_->activeCamera(), sample(first).id);
    EXPECT_EQ(studio_->mics(), mics);
    EXPECT_EQ(studio_->micName(), mics.empty() ? "" : mics.front().name) << "the system's default";

    // A camera chosen in the settings that is not plugged in gives way to the one listed; with
    // the camera and microphone off, none is named.
    Prefs p = studio_->prefs();
    p.cameraID = "/dev/video9";
    studio_->setPrefs(p);
    QTest::qWait(50);
    EXPECT_EQ(studio_->activeCamera(), sample(first).id);
    p.cameraOn = p.micOn = false;
    studio_->setPrefs(p);
    QTest::qWait(50);
    EXPECT_EQ(studio_->activeCamera(), "");
    EXPECT_EQ(studio_->micName(), "");
    p.cameraOn = p.micOn = true;
    studio_->setPrefs(p);

    // Another camera comes: the lists and the choice follow.
    setenv("TAVO_SAMPLE_CAMERA", second.c_str(), 1);
    devices_.onChange();
    for (int i = 0; i < 50 && studio_->activeCamera() != sample(second).id; ++i) QTest::qWait(20);
    EXPECT_EQ(studio_->cameras(), std::vector{sample(second)});
    EXPECT_EQ(studio_->activeCamera(), sample(second).id);
    EXPECT_EQ(studio_->micName(), mics.empty() ? "" : mics.front().name);
    session_->controller().close();
}

// The settings menu, left open, follows cameras and microphones plugged in and out: its lists
// change in place, the menu stays open, and a device that came is chosen from it.
TEST_F(StudioScreens, TheOpenSettingsMenuFollowsDevicesPluggedInAndOut) {
    using Mics = std::vector<audio_capture::AudioDevice>;
    devices_.mics = Mics{{"alsa_input.usb", "USB Mic", false}};
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    setenv("TAVO_SAMPLE_CAMERA", (folder_ / "camera.png").c_str(), 1);
    openAndSettle();
    auto* deck = session_->monitorView() ? session_->monitorView()->findChild<ControlDeck*>() : nullptr;
    ASSERT_TRUE(deck);
    deck->press(deck->control(4).center());
    QTest::qWait(100);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the settings menu did not open";
    // A picker's choices as shown, the checked one marked.
    const auto choices = [&](const char* title) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == title)
                for (QAction* c : a->menu()->actions())
                    out.push_back(c->text().toStdString() + (c->isChecked() ? " *" : ""));
        return out;
    };
    using Names = std::vector<std::string>;
    ASSERT_EQ(choices("Microphone"), (Names{"System Default *", "USB Mic"}));
    ASSERT_EQ(choices("Camera"), (Names{"Sample camera *"}));

    const struct {
        Mics mics;
        bool camera;  // the sample camera is plugged in
        Names micChoices, cameraChoices;
    } steps[] = {
        {Mics{{"alsa_input.usb", "USB Mic", false}, {"bluez_input.headset", "Headset", true}},
         true,
         {"System Default *", "USB Mic", "Headset"},
         {"Sample camera *"}},
        {Mics{{"bluez_input.headset", "Headset", true}}, false, {"System Default *", "Headset"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.micChoices.size());
        {
            std::lock_guard lock(devices_.mutex);
            devices_.mics = step.mics;
        }
        if (step.camera)
            setenv("TAVO_SAMPLE_CAMERA", (folder_ / "camera.png").c_str(), 1);
        else
            unsetenv("TAVO_SAMPLE_CAMERA");
        devices_.onChange();
        for (int i = 0; i < 100 && choices("Microphone") != step.micChoices; ++i) QTest::qWait(20);
        EXPECT_EQ(choices("Microphone"), step.micChoices);
        EXPECT_EQ(choices("Camera"), step.cameraChoices);
        EXPECT_EQ(QApplication::activePopupWidget(), menu) << "the menu closed";
    }
    // A microphone that came while the menu was open is chosen from it.
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Microphone")
            for (QAction* c : a->menu()->actions())
                if (c->text() == "Headset") c->trigger();
    EXPECT_EQ(studio_->prefs().micID, "bluez_input.headset");
    menu->hide();
    session_->controller().close();
}

TEST_F(StudioScreens, ACameraThatCannotBeHadGetsItsCardAndTryAgainOpensIt) {
    session_.reset();
    session_ = std::make_unique<StudioSession>(*studio_, nullptr, devices_.backend());
    const fs::path sample = folder_ / "camera.png";
    const std::string sampleId = "sample:" + sample.string();
    // The camera card shown on the phone, if any.
    const auto card = [&]() -> const PermissionCard* {
        if (!session_->monitorView()) return nullptr;
        const auto* shown = session_->monitorView()->phone()->findChild<PermissionCard*>();
        return shown && !shown->isHidden() ? shown : nullptr;
    };
    const auto settle = [&](bool access) {
        for (int i = 0; i < 100 && studio_->cameraAccess() != access; ++i) QTest::qWait(20);
        QTest::qWait(50);
    };
    using Kind = camera::CameraError::Kind;
    const struct {
        Layout layout;
        bool listed;  // a camera is plugged in
        Kind failure;
        CameraTrouble trouble;
    } cases[] = {
        {Layout::me, true, Kind::busy, CameraTrouble::busy},
        {Layout::screen, true, Kind::notAllowed, CameraTrouble::denied},  // the bubble needs one too
        {Layout::split, false, Kind::other, CameraTrouble::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.trouble));
        Prefs p = studio_->prefs();
        p.layout = c.layout;
        p.cameraOn = true;
        studio_->setPrefs(p);
        studio_->setWelcomed(true);
        if (c.listed)
            setenv("TAVO_SAMPLE_CAMERA", sample.c_str(), 1);
        else
            unsetenv("TAVO_SAMPLE_CAMERA");
        devices_.busy = "cannot be opened";
        devices_.failure = c.failure;
        openAndSettle();
        settle(false);
        EXPECT_FALSE(studio_->cameraAccess());
        EXPECT_EQ(studio_->cameraTrouble(), c.trouble);
        ASSERT_TRUE(card());
        EXPECT_EQ(card()->text(), Cards::camera(c.trouble));
        if (c.trouble == CameraTrouble::busy) {
            // A picture to look at: the phone with the card in place of the live picture.
            QWidget* phone = session_->monitorView()->phone();
            QImage picture(phone->size() * 2, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(2);
            picture.fill(QColor(33, 33, 33));
            QPainter painter(&picture);
            phone->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.end();
            const fs::path out = fs::path(TAVO_BINARY_DIR) / "studio-session-pictures";
            fs::create_directories(out);
            EXPECT_TRUE(picture.save(QString::fromStdString((out / "phone-camera-busy.png").string())));
        }
        // The camera comes free (or is plugged in): Try Again opens it and the card goes.
        devices_.busy.reset();
        setenv("TAVO_SAMPLE_CAMERA", sample.c_str(), 1);
        const int opens = devices_.cameraOpens;
        session_->actions().retryAccess();
        settle(true);
        EXPECT_TRUE(studio_->cameraAccess());
        EXPECT_EQ(studio_->cameraTrouble(), CameraTrouble::none);
        EXPECT_EQ(devices_.cameraOpens, opens + 1);
        EXPECT_EQ(studio_->activeCamera(), sampleId);
        EXPECT_FALSE(card());
        session_->controller().close();
        QTest::qWait(50);
    }
    // With the camera off the Screen layout needs none: no card, whatever the camera does.
    Prefs p = studio_->prefs();
    p.layout = Layout::screen;
    p.cameraOn = false;
    studio_->setPrefs(p);
    devices_.busy = "cannot be opened";
    openAndSettle();
    EXPECT_TRUE(studio_->cameraAccess());
    EXPECT_FALSE(card());
    session_->controller().close();
}

}  // namespace
}  // namespace tavo::app
