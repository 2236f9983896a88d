#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/controller/recording_controller.h"
#include "platform/memory/heap.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until the condition holds or the time is up; returns the condition.
template <class F>
bool waitFor(F done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// A writer whose finishing is scripted: it gives the outcome set on it, and only once released.
class FakeWriter : public TakeWriter {
public:
    FakeWriter(fs::path url, bool mic, bool system) : url_(std::move(url)), mic_(mic), system_(system) {
        std::ofstream(url_) << "take";
    }
    const fs::path& url() const override { return url_; }
    bool hasMic() const override { return mic_; }
    bool hasSystem() const override { return system_; }
    bool begin(double) override { return beginResult; }
    void pause(double t) override { events.push_back("pause " + std::to_string(t)); }
    void resume(double t) override { events.push_back("resume " + std::to_string(t)); }
    TakeOutcome finish(std::optional<double>) override {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        finished = true;
        return outcome;
    }
    // Cancelling may run on another thread: the file goes before the flag a test waits on.
    void cancel() override {
        fs::remove(url_);
        cancelled = true;
    }
    std::shared_ptr<Image> videoBuffer() override { return nullptr; }
    void appendVideo(std::shared_ptr<Image>, double) override {}
    void appendAudio(const audio_capture::AudioBuffer&, double, bool) override {}

    void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }

    bool beginResult = true;
    TakeOutcome outcome{10, true, {}};
    std::vector<std::string> events;
    std::atomic<bool> finished{false}, cancelled{false};
    std::mutex mutex;
    std::condition_variable released;
    bool open = true;

private:
    fs::path url_;
    bool mic_, system_;
};

class RecordingControllerTest : public ::testing::Test {
protected:
    RecordingControllerTest() {
        std::string pattern = (fs::temp_directory_path() / "tavo-controller-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        studio = std::make_unique<Studio>(std::make_shared<DefaultsStore>(dir / "defaults.json"));
        studio->setPhase(Phase::framing);
        RecordingController::Hooks h;
        h.hostNow = [this] { return clock; };
        h.nextTakeURL = [this](std::chrono::system_clock::time_point start) {
            namedFor = start;
            namedAt = std::chrono::system_clock::now();
            return dir / ("take" + std::to_string(++takes) + ".mp4");
        };
        h.makeWriter = [this](const fs::path& url, int fps, bool mic, bool system) -> std::shared_ptr<TakeWriter> {
            if (failCreate) throw RecorderError("cannot open");
            madeFps = fps;
            writer = std::make_shared<FakeWriter>(url, mic, system);
            writer->outcome = nextOutcome;
            writer->open = !holdFinish;
            writer->beginResult = beginResult;
            return writer;
        };
        h.flatten = [this](const fs::path& p) { calls.push_back("flatten " + p.filename().string()); };
        h.moveToTrash = [this](const fs::path& p) { calls.push_back("trash " + p.filename().string()); };
        h.micAuthorized = [this] { return micAuthorized; };
        h.soundServer = [this] { return soundServer; };
        h.keepsUpAt60 = [this] { return fast; };
        h.grabEscape = [this](std::function<void()> f) -> std::shared_ptr<void> {
            escape = f;
            return std::shared_ptr<void>(nullptr, [this](void*) { escape = nullptr; });
        };
        h.showIsland = [this] { calls.push_back("island shown"); };
        h.hideIsland = [this] { calls.push_back("island hidden"); };
        h.reelPause = [this] { calls.push_back("reels paused"); };
        h.reelResume = [this] { calls.push_back("reels resumed"); };
        h.bringMonitorForward = [this] { calls.push_back("monitor"); };
        h.makeReel = [this](const Take& t, const std::string& theme) {
            calls.push_back("reel " + t.url.filename().string() + " theme '" + theme + "'");
        };
        h.noReel = [this](const Take& t, const std::string& why) {
            calls.push_back("no reel " + t.url.filename().string() + ": " + why);
        };
        h.countdownStepMs = 40;
        hooks = h;
        controller = std::make_unique<RecordingController>(*studio, slot, h);
    }
    ~RecordingControllerTest() override {
        if (writer) writer->release();
        controller.reset();
        // The studio saves its defaults as it goes; it goes before its folder does.
        studio.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Counts down and starts recording.
    void record() {
        controller->beginCountdown();
        ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::recording; })) << static_cast<int>(studio->phase());
    }
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    fs::path dir;
    std::unique_ptr<Studio> studio;
    Locked<std::shared_ptr<TakeSink>> slot;
    std::unique_ptr<RecordingController> controller;
    std::shared_ptr<FakeWriter> writer;
    std::vector<std::string> calls;
    std::function<void()> escape;
    double clock = 100;
    int takes = 0, madeFps = 0;
    // The start the last take was named for, and when it was named.
    std::chrono::system_clock::time_point namedFor, namedAt;
    bool micAuthorized = true, soundServer = true, fast = true, failCreate = false, holdFinish = false,
         beginResult = true;
    TakeOutcome nextOutcome{10, true, {}};
    RecordingController::Hooks hooks;
};

TEST_F(RecordingControllerTest, CountdownShowsThreeTwoOneAndRecordsAfterTwoPointFourSeconds) {
    hooks.countdownStepMs = RecordingController::kCountdownStepMs;
    hooks.hostNow = RecordingController::systemHooks().hostNow;
    controller = std::make_unique<RecordingController>(*studio, slot, hooks);
    std::vector<std::pair<int, qint64>> digits;
    QElapsedTimer t;
    QObject::connect(studio.get(), &Studio::countdownChanged, [&] {
        digits.push_back({studio->countdown(), t.elapsed()});
    });
    t.start();
    controller->beginCountdown();
    EXPECT_EQ(studio->phase(), Phase::countdown);
    EXPECT_EQ(studio->countdown(), 3);
    EXPECT_TRUE(escape);
    ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::recording; }));
    const qint64 started = t.elapsed();
    ASSERT_EQ(digits.size(), 2u);
    EXPECT_EQ(digits[0].first, 2);
    EXPECT_NEAR(digits[0].second, 800, 120);
    EXPECT_EQ(digits[1].first, 1);
    EXPECT_NEAR(digits[1].second, 1600, 120);
    EXPECT_NEAR(started, 2400, 150);
    EXPECT_FALSE(escape);  // released when recording starts
    EXPECT_EQ(slot.get(), writer);
    EXPECT_TRUE(has("reels paused"));
    // In any other phase a countdown does not start.
    controller->beginCountdown();
    EXPECT_EQ(studio->phase(), Phase::recording);
}

TEST_F(RecordingControllerTest, EscapeCancelsTheCountdownWithoutATake) {
    hooks.countdownStepMs = RecordingController::kCountdownStepMs;
    hooks.hostNow = RecordingController::systemHooks().hostNow;
    controller = std::make_unique<RecordingController>(*studio, slot, hooks);
    controller->beginCountdown();
    waitFor([] { return false; }, 1000);
    ASSERT_TRUE(escape);
    escape();
    EXPECT_EQ(studio->phase(), Phase::framing);
    EXPECT_TRUE(has("island hidden"));
    EXPECT_TRUE(has("reels resumed"));
    waitFor([] { return false; }, 1800);
    EXPECT_EQ(studio->phase(), Phase::framing);
    EXPECT_EQ(takes, 0);
}

// The take's writer is opened off the interface thread while the last digit shows, so the take
// starts as the countdown ends; a countdown cancelled meanwhile leaves no take behind.
TEST_F(RecordingControllerTest, TheWriterOpensDuringTheLastDigitOffTheInterfaceThread) {
    hooks.countdownStepMs = 300;
    hooks.hostNow = RecordingController::systemHooks().hostNow;
    std::thread::id openedOn;
    std::atomic<bool> opened{false};
    const auto make = hooks.makeWriter;
    hooks.makeWriter = [&](const fs::path& url, int fps, bool mic, bool system) {
        openedOn = std::this_thread::get_id();
        auto w = make(url, fps, mic, system);
        opened = true;
        return w;
    };
    // The frame's marks are told to go once per countdown, after the last digit and before the
    // take: never once it started, never for a countdown cancelled before.
    std::vector<std::string> endings;
    hooks.countdownEnding = [&] {
        endings.push_back(std::to_string(static_cast<int>(studio->phase())) + " " +
                          std::to_string(studio->countdown()));
    };
    controller = std::make_unique<RecordingController>(*studio, slot, hooks);
    for (bool cancel : {true, false}) {
        endings.clear();
        opened = false;
        controller->beginCountdown();
        ASSERT_TRUE(waitFor([&] { return opened.load(); }));
        EXPECT_EQ(studio->phase(), Phase::countdown);
        EXPECT_EQ(studio->countdown(), 1);
        EXPECT_NE(openedOn, std::this_thread::get_id());
        if (cancel) {
            const auto left = writer;
            escape();
            EXPECT_TRUE(waitFor([&] { return left->cancelled.load(); }));
            EXPECT_FALSE(fs::exists(left->url()));
            EXPECT_EQ(studio->phase(), Phase::framing);
            waitFor([] { return false; }, 400);
            EXPECT_TRUE(endings.empty());
        } else {
            ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::recording; }));
            EXPECT_EQ(slot.get(), writer);
            EXPECT_FALSE(writer->cancelled);
            const std::string counting = std::to_string(static_cast<int>(Phase::countdown));
            EXPECT_EQ(endings, std::vector<std::string>{counting + " 1"});
        }
    }
}

// A take is named for the moment it starts recording, as the countdown ends: not for when its
// writer was opened, during the last digit, some 0.8 s before. A writer opened late, at the
// start itself (the switches changed meanwhile), carries the same time.
TEST_F(RecordingControllerTest, ATakeIsNamedForTheStartOfRecording) {
    using std::chrono::milliseconds;
    hooks.countdownStepMs = 500;
    hooks.hostNow = RecordingController::systemHooks().hostNow;
    controller = std::make_unique<RecordingController>(*studio, slot, hooks);
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "opened at the start" : "opened during the last digit");
        Prefs p = studio->prefs();
        p.fps = 60;
        studio->setPrefs(p);
        fast = true;
        const int before = takes;
        controller->beginCountdown();
        if (late) {
            ASSERT_TRUE(waitFor([&] { return takes > before; }));
            fast = false;  // 60 fps no longer kept up with: the writer opened for it is not used
        }
        ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::recording; }));
        ASSERT_TRUE(studio->recordStart());
        const auto start = *studio->recordStart();
        EXPECT_LE(namedFor, start + milliseconds(5));
        EXPECT_GT(namedFor, start - milliseconds(400));
        if (!late) {
            EXPECT_GT(namedFor, namedAt + milliseconds(100));
        }
        controller->stopRecording();
        ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::review; }));
        studio->setPhase(Phase::framing);
    }
}

TEST_F(RecordingControllerTest, ScreenLayoutsWaitForScreenAccess) {
    studio->setScreenAccess(false);
    controller->beginCountdown();
    EXPECT_EQ(studio->phase(), Phase::framing);
    EXPECT_TRUE(has("monitor"));
    Prefs p = studio->prefs();
    p.layout = Layout::me;
    studio->setPrefs(p);
    controller->beginCountdown();
    EXPECT_EQ(studio->phase(), Phase::countdown);
}

// What the end of a take leads to, by its outcome, tracks and preferences. Every kept take goes
// to the reel queue, or is said to get no reel; a take stopped by a failure is said until the
// user dismisses it.
TEST_F(RecordingControllerTest, EveryEndOfATakeLeadsWhereItShould) {
    struct Case {
        const char* name;
        TakeOutcome outcome;
        bool mic, system;
        std::optional<bool> reels;
        Phase phase;
        std::optional<std::string> toast, notice;
        std::vector<std::string> want, refuse;
    };
    const std::string reel = "reel take1.mp4 theme 'a talk'";
    const std::vector<Case> cases = {
        {"too short",
         {0.5, true, {}},
         true,
         false,
         {},
         Phase::framing,
         "Too short, discarded",
         {},
         {"trash take1.mp4"},
         {reel}},
        {"nothing written",
         {0, false, {}},
         true,
         false,
         {},
         Phase::framing,
         "Too short, discarded",
         {},
         {"trash take1.mp4"},
         {}},
        {"short of a reel",
         {5, true, {}},
         true,
         false,
         {},
         Phase::review,
         {},
         {},
         {"monitor", "no reel take1.mp4: Takes under 8 s get no reel"},
         {reel}},
        {"a reel", {8.5, true, {}}, true, false, {}, Phase::review, {}, {}, {reel}, {}},
        {"reels off",
         {8.5, true, {}},
         true,
         false,
         false,
         Phase::review,
         {},
         {},
         {},
         {reel, "no reel take1.mp4: Takes under 8 s get no reel"}},
        {"no microphone",
         {9, true, {}},
         false,
         true,
         {},
         Phase::review,
         {},
         {},
         {"no reel take1.mp4: Recorded without the microphone: no reel"},
         {reel, "flatten take1.mp4"}},
        {"both sound tracks", {9, true, {}}, true, true, {}, Phase::review, {}, {}, {"flatten take1.mp4", reel}, {}},
        {"disk full",
         {9, false, "No space left on device"},
         true,
         true,
         {},
         Phase::framing,
         {},
         "Recording stopped: no space left on device. What was recorded is in Takes.",
         {"flatten take1.mp4", reel},
         {"trash take1.mp4", "monitor"}},
        {"disk full early",
         {4, false, "No space left on device"},
         true,
         true,
         {},
         Phase::framing,
         {},
         "Recording stopped: no space left on device. What was recorded is in Takes.",
         {"flatten take1.mp4", "no reel take1.mp4: Takes under 8 s get no reel"},
         {"trash take1.mp4", reel}},
        {"final write failed",
         {12, false, "File too large"},
         true,
         false,
         {},
         Phase::framing,
         {},
         "Recording stopped: file too large. What was recorded is in Takes.",
         {reel},
         {"trash take1.mp4", "flatten take1.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        takes = 0;
        calls.clear();
        studio->setTake(std::nullopt);
        studio->setToast(std::nullopt);
        studio->setNotice(std::nullopt);
        studio->setPhase(Phase::framing);
        Prefs p = studio->prefs();
        p.micOn = c.mic;
        p.systemAudio = c.system;
        p.reels = c.reels;
        p.brief = "a talk";
        studio->setPrefs(p);
        nextOutcome = c.outcome;
        record();
        controller->stopRecording();
        EXPECT_EQ(studio->phase(), Phase::finishing);
        EXPECT_EQ(slot.get(), nullptr);
        ASSERT_TRUE(waitFor([&] { return studio->phase() != Phase::finishing; }));
        EXPECT_EQ(studio->phase(), c.phase);
        EXPECT_EQ(studio->toast(), c.toast);
        EXPECT_EQ(studio->notice(), c.notice);
        EXPECT_EQ(studio->recordingHasMic(), c.mic);
        if (c.phase == Phase::review) {
            ASSERT_TRUE(studio->take());
            EXPECT_EQ(studio->take()->duration, c.outcome.length);
        } else {
            EXPECT_FALSE(studio->take());
        }
        for (const auto& w : c.want) EXPECT_TRUE(has(w)) << w;
        for (const auto& r : c.refuse) EXPECT_FALSE(has(r)) << r;
    }
}

TEST_F(RecordingControllerTest, ARecoveredTakeIsSaidUntilDismissedFlattenedAndOfferedForAReel) {
    Prefs p = studio->prefs();
    p.brief = "a talk";
    studio->setPrefs(p);
    for (const char* name : {"recovered one.mp4", "recovered two.mp4"}) std::ofstream(dir / name) << "take";
    controller->recovered({Take{dir / "recovered one.mp4", 20}, Take{dir / "recovered two.mp4", 3}});
    ASSERT_TRUE(waitFor([&] { return !controller->saving(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"flatten recovered one.mp4", "flatten recovered two.mp4",
                                               "reel recovered one.mp4 theme 'a talk'",
                                               "no reel recovered two.mp4: Takes under 8 s get no reel"}));
    // Both are said, each on a line, and stay past a toast's time.
    const std::string both =
        "Recovered an unfinished take: recovered one.mp4\nRecovered an unfinished take: "
        "recovered two.mp4";
    EXPECT_EQ(studio->notice(), both);
    controller->flash("a passing toast");
    waitFor([] { return false; }, RecordingController::kToastMs + 300);
    EXPECT_FALSE(studio->toast());
    EXPECT_EQ(studio->notice(), both);
    controller->notify("Recovered an unfinished take: recovered one.mp4");  // said already: not again
    EXPECT_EQ(studio->notice(), both);
    studio->setNotice(std::nullopt);  // the Dismiss button
    EXPECT_FALSE(studio->notice());
}

TEST_F(RecordingControllerTest, AWriterFailingMidTakeStopsTheTakeAtOnce) {
    record();
    writer->onFailure("No space left on device");
    ASSERT_TRUE(waitFor([&] { return studio->phase() != Phase::recording; }, 500));
    EXPECT_TRUE(writer->finished || studio->phase() == Phase::finishing);
}

TEST_F(RecordingControllerTest, QuittingWaitsUntilTheTakeIsSaved) {
    holdFinish = true;
    record();
    bool quit = false;
    controller->finishBeforeQuit([&] { quit = true; });
    EXPECT_EQ(studio->phase(), Phase::finishing);
    EXPECT_EQ(studio->toast(), std::optional<std::string>("Saving your take…"));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(quit);
    writer->release();
    ASSERT_TRUE(waitFor([&] { return quit; }));
    EXPECT_FALSE(studio->toast());
    EXPECT_TRUE(writer->finished);
    EXPECT_TRUE(fs::exists(writer->url()));
    // With nothing being saved, quitting goes on at once.
    bool again = false;
    controller->finishBeforeQuit([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST_F(RecordingControllerTest, ClosingWhileRecordingKeepsTheTakeWithoutReview) {
    record();
    controller->close();
    EXPECT_EQ(studio->phase(), Phase::idle);
    ASSERT_TRUE(waitFor([&] { return !controller->saving(); }));
    EXPECT_EQ(studio->phase(), Phase::idle);
    EXPECT_FALSE(studio->take());
    EXPECT_TRUE(fs::exists(writer->url()));
    EXPECT_FALSE(has("trash take1.mp4"));
}

TEST_F(RecordingControllerTest, PausesMoveTheWritersClockAndTheStudiosTotal) {
    record();
    clock = 110;
    controller->togglePause();
    EXPECT_TRUE(studio->isPaused());
    waitFor([] { return false; }, 200);
    clock = 113;
    controller->togglePause();
    EXPECT_FALSE(studio->isPaused());
    EXPECT_NEAR(studio->pausedTotal(), 0.2, 0.1);
    EXPECT_EQ(writer->events, (std::vector<std::string>{"pause 110.000000", "resume 113.000000"}));
}

TEST_F(RecordingControllerTest, StartingOverDeletesTheTakeAndCountsDownAgain) {
    record();
    const auto first = writer;
    controller->restartTake();
    EXPECT_TRUE(first->cancelled);
    EXPECT_FALSE(fs::exists(first->url()));
    EXPECT_EQ(studio->phase(), Phase::countdown);
    EXPECT_EQ(studio->countdown(), 3);
    EXPECT_EQ(slot.get(), nullptr);
}

TEST_F(RecordingControllerTest, AWriterThatCannotStartIsSaidAndTheStudioGoesBackToFraming) {
    for (bool creation : {true, false}) {
        failCreate = creation;
        beginResult = creation;  // creation fails, or creation works and starting fails
        calls.clear();
        controller->beginCountdown();
        ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::framing; }));
        EXPECT_EQ(studio->toast(), std::optional<std::string>("Couldn't start recording"));
        EXPECT_TRUE(has("reels resumed"));
        EXPECT_TRUE(has("island hidden"));
        if (!creation) {
            EXPECT_FALSE(fs::exists(writer->url()));
        }
    }
}

TEST_F(RecordingControllerTest, SixtyFramesOnlyWhereTheComputerKeepsUp) {
    Prefs p = studio->prefs();
    p.fps = 60;
    studio->setPrefs(p);
    fast = false;
    record();
    EXPECT_EQ(madeFps, 30);
    EXPECT_EQ(studio->toast(), std::optional<std::string>("Recording at 30 fps: this computer can't keep up with 60"));
    controller->restartTake();
    fast = true;
    ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::recording; }));
    EXPECT_EQ(madeFps, 60);
}

TEST_F(RecordingControllerTest, ADeniedMicrophoneIsSaidAndLeftOut) {
    micAuthorized = false;
    record();
    EXPECT_EQ(studio->toast(), std::optional<std::string>("Recording without sound: Tavo can't use the microphone"));
    EXPECT_FALSE(writer->hasMic());
    EXPECT_FALSE(studio->recordingHasMic());
}

// A microphone whose stream is open but sends only digital silence is warned of too; its track is
// still recorded, in case a sound comes.
TEST_F(RecordingControllerTest, ASilentMicrophoneIsSaidAndStillRecorded) {
    studio->setMicAccess(false);
    record();
    EXPECT_EQ(studio->toast(), std::optional<std::string>("Recording without sound: Tavo can't use the microphone"));
    EXPECT_TRUE(writer->hasMic());
}

// Without a sound server neither the microphone nor the system's sound can be had: said in
// the user's words, instead of a microphone warning or nothing.
TEST_F(RecordingControllerTest, NoSoundServerIsSaidInPlainWords) {
    struct Case {
        bool mic, system;
        std::optional<std::string> toast;
    };
    const std::string none = "No sound server is running: this take has no sound";
    for (const Case& c :
         {Case{true, false, none}, Case{false, true, none}, Case{true, true, none}, Case{false, false, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.mic) + " " + std::to_string(c.system));
        studio->setToast(std::nullopt);
        Prefs p = studio->prefs();
        p.micOn = c.mic;
        p.systemAudio = c.system;
        studio->setPrefs(p);
        soundServer = false;
        micAuthorized = false;
        record();
        EXPECT_EQ(studio->toast(), c.toast);
        EXPECT_FALSE(writer->hasMic());
        controller->restartTake();
        controller->cancelCountdown();
    }
}

TEST_F(RecordingControllerTest, ALaterToastIsNotClearedByTheEarliersTimer) {
    // Toasts are told apart by their showing, not their words: the same words again are a later toast.
    for (const auto& [earlier, later] : {std::pair{"first", "second"}, {"again", "again"}}) {
        SCOPED_TRACE(later);
        controller->flash(earlier);
        waitFor([] { return false; }, 1200);
        controller->flash(later);
        waitFor([] { return false; }, 1500);
        EXPECT_EQ(studio->toast(), std::optional<std::string>(later));
        ASSERT_TRUE(waitFor([&] { return !studio->toast(); }, 1500));
    }
}

// The process's address space in KiB: a thread that ended but was never joined keeps its stack
// mapped (8 MiB under the usual limits), so threads piling up show here. (So would a new heap
// arena, 64 MiB of reserved space, for a thread that happens to allocate beside another: the test
// keeps to the arenas there are.)
long addressSpaceKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// Each take is finished on a thread of its own; once it is saved that thread holds nothing, so
// a long session of takes does not pile up threads.
TEST_F(RecordingControllerTest, FinishedTakesLeaveNoThreadsBehind) {
    const auto oneTake = [&] {
        record();
        controller->stopRecording();
        ASSERT_TRUE(waitFor([&] { return studio->phase() == Phase::review; }));
        controller->retake();
    };
    memory::limitArenas(1);
    oneTake();
    const long before = addressSpaceKiB();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 8; ++i) oneTake();
    // Eight threads left unjoined hold eight stacks, 8 MiB each under the usual limit (some 66 MiB
    // was measured); a thread or two still about, finishing the last take, are not a pile.
    EXPECT_LT(addressSpaceKiB() - before, 20 * 1024);
}

// The real hooks move a discarded take to the user's Trash, where it can be had back, rather
// than leave it in the takes folder or delete it.
TEST_F(RecordingControllerTest, TheSystemMovesADiscardedTakeToTheTrash) {
    const auto moveToTrash = RecordingController::systemHooks().moveToTrash;
    ASSERT_TRUE(moveToTrash);
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path take = dir / "Tavo 2026-01-02 at 10.00.00.mp4";
    std::ofstream(take) << "movie";
    moveToTrash(take);
    EXPECT_FALSE(fs::exists(take));
    EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / take.filename()));
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
