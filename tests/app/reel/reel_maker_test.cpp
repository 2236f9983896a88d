// The reel job queue against a stand-in engine (tests/app/fake_engine) that plays recorded event
// lines with pauses, writes its output files and ends with 143 when asked to stop: the command
// line, one run at a time, holding and resuming, when a job is ready, a vanished or broken
// engine, the engine log, discarding with the Trash, sharing and shutting down.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/reel/reel_maker.h"
#include "support/files.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using Kind = ReelMaker::Stage::Kind;
using Stage = ReelMaker::Stage;

const char* kFakeEngine = TAVO_SOURCE_DIR "/tests/app/fake_engine";

// Lines of a run that ends well, as the engine writes them (keys sorted, "/" as "\/").
const std::string kGoodRun = R"(sleep 0.05
say {"event":"stage","stage":"listening"}
sleep 0.05
say {"event":"stage","stage":"story"}
say {"brain":"on-device","brand":"Tavo","caption":"One take, one reel.\n\n#buildinpublic","event":"story","flags":["short take"],"headline":["One take,","one reel"],"look":"aqua","title":"One take"}
say {"event":"stage","stage":"rendering"}
say {"event":"progress","value":0}
sleep 0.05
say {"event":"progress","value":0.52}
write
say {"caption":"One take, one reel.\n\n#buildinpublic","cover":"@COVER@","duration":"31.5","event":"done","video":"@OUT@"}
)";

// The state letter of /proc/PID/stat ('T' while stopped), 0 when the process is gone.
char stateOf(long long pid) {
    const std::string all = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : 0;
}

bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void settle(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

class ReelMakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        engineDir_ = root_ / "engine";
        takes_ = root_ / "Videos" / "Tavo";
        fs::create_directories(engineDir_);
        fs::create_directories(takes_);
        setenv("TAVO_CUT_PATH", kFakeEngine, 1);
        setenv("FAKE_ENGINE_DIR", engineDir_.c_str(), 1);
        scenario("default", kGoodRun);
        studio_ = std::make_unique<Studio>(std::make_shared<DefaultsStore>(root_ / "defaults.json"));
        maker_ = std::make_unique<ReelMaker>(*studio_, takes_ / "Reels");
        maker_->flash = [this](const std::string& text) { toasts_.push_back(text); };
    }
    void TearDown() override {
        maker_.reset();
        studio_.reset();
        fs::remove_all(root_);
        fs::remove_all(trash());
    }

    void scenario(const std::string& take, const std::string& lines) {
        std::ofstream(engineDir_ / (take == "default" ? "default.txt" : take + ".mp4.txt")) << lines;
    }
    Take take(const std::string& name) { return {takes_ / (name + ".mp4"), 12}; }
    fs::path reel(const std::string& name) { return maker_->reelFile(take(name)); }
    Stage stageOf(const std::string& name) { return maker_->jobs().at(take(name).url).stage; }
    bool finished(const std::string& name) {
        auto job = maker_->job(take(name));
        return job && job->stage.isFinal();
    }
    bool started(const std::string& name) { return fs::exists(engineDir_ / (name + ".mp4.pid")); }
    std::vector<std::string> argumentsOf(const std::string& name) {
        const std::string all = test::readFile(engineDir_ / (name + ".mp4.args"));
        std::vector<std::string> out;
        for (std::size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
            out.push_back(all.substr(at, end - at));
        return out;
    }
    std::string runs() { return test::readFile(engineDir_ / "runs.log"); }
    static fs::path trash() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

    fs::path root_, engineDir_, takes_;
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<ReelMaker> maker_;
    std::vector<std::string> toasts_;
};

TEST_F(ReelMakerTest, CommandLineFromTheJobAndThePreferences) {
    Prefs prefs = studio_->prefs();
    prefs.layout = Layout::split;
    prefs.face = FaceLook::sculpted;
    prefs.claude = true;  // without the story writer installed this still asks for the device
    studio_->setPrefs(prefs);
    const auto camera = Geometry::slots(studio_->prefs()).camera;
    ASSERT_TRUE(camera);

    maker_->make(take("with camera"), "  --bold and short  ");
    ASSERT_TRUE(waitFor([&] { return finished("with camera"); }));
    char cameraArgument[128];
    std::snprintf(cameraArgument, sizeof cameraArgument, "--camera=%.4f,%.4f,%.4f,%.4f", camera->x / 1080,
                  camera->y / 1920, camera->width / 1080, camera->height / 1920);
    const std::string brain = ReelMaker::claudeInstalled() ? "claude" : "device";
    EXPECT_EQ(argumentsOf("with camera"),
              (std::vector<std::string>{"promo", take("with camera").url.string(), "--jsonl", "--brain", brain, "--out",
                                        reel("with camera").string(), "--theme=bold and short", "--face=sculpted",
                                        cameraArgument}));

    // No camera on the canvas: no face finish whatever the preference; an empty theme: none.
    prefs.layout = Layout::screen;
    prefs.cameraOn = false;
    prefs.face = FaceLook::natural;
    prefs.claude = false;
    studio_->setPrefs(prefs);
    ASSERT_FALSE(Geometry::slots(studio_->prefs()).camera);
    maker_->make(take("screen only"), " -- \n");
    ASSERT_TRUE(waitFor([&] { return finished("screen only"); }));
    EXPECT_EQ(argumentsOf("screen only"),
              (std::vector<std::string>{"promo", take("screen only").url.string(), "--jsonl", "--brain", "device",
                                        "--out", reel("screen only").string()}));
    EXPECT_EQ(maker_->jobs().at(take("screen only").url).face, FaceLook::off);
}

TEST_F(ReelMakerTest, AGoodRunFillsTheJobStepByStep) {
    std::vector<Stage> seen;
    QObject::connect(maker_.get(), &ReelMaker::jobsChanged, [&] {
        if (auto job = maker_->job(take("good")); job && (seen.empty() || seen.back() != job->stage))
            seen.push_back(job->stage);
    });
    maker_->setShowReel(false);
    maker_->make(take("good"), "");
    EXPECT_TRUE(maker_->showReel());
    ASSERT_TRUE(waitFor([&] { return finished("good"); }));

    EXPECT_EQ(seen, (std::vector<Stage>{Stage{}, Stage::of(Kind::listening), Stage::of(Kind::story),
                                        Stage::rendering(0), Stage::rendering(0.52), Stage::of(Kind::ready)}));
    const ReelMaker::Job job = *maker_->job(take("good"));
    EXPECT_EQ(job.video, reel("good"));
    EXPECT_EQ(job.caption, "One take, one reel.\n\n#buildinpublic");
    EXPECT_DOUBLE_EQ(job.duration, 31.5);
    EXPECT_EQ(job.headline, (std::vector<std::string>{"One take,", "one reel"}));
    EXPECT_EQ(job.flags, (std::vector<std::string>{"short take"}));
    EXPECT_EQ(job.brand, "Tavo");
    EXPECT_EQ(job.brain, "on-device");
    EXPECT_EQ(maker_->latest(), take("good").url);
    EXPECT_EQ(toasts_, (std::vector<std::string>{"Your reel is ready"}));

    // A second make for the same take changes nothing, also once it has ended.
    maker_->make(take("good"), "other");
    settle(200);
    EXPECT_EQ(runs(), "start good.mp4\nend good.mp4\n");
}

TEST_F(ReelMakerTest, ReadyOnlyAfterDoneAGoodExitAndTheFilm) {
    const std::string done =
        R"(say {"caption":"From done","cover":"@COVER@","duration":"12.0","event":"done","video":"@OUT@"})";
    const std::string story =
        R"(say {"brain":"on-device","brand":"Tavo","caption":"From story","event":"story","flags":[],"headline":["H"],"look":"aqua","title":"T"})";
    const std::string couldNot = "Couldn't make a reel from this take.";
    struct Case {
        std::string name, lines;
        Stage stage;
        double duration = 0;
        std::string caption;
    };
    const std::vector<Case> cases = {
        {"all there", story + "\nwrite\n" + done + "\n", Stage::of(Kind::ready), 12, "From done"},
        {"no film", story + "\n" + done + "\n", Stage::failed(couldNot)},
        {"exit 1 after done", "write\n" + done + "\nexit 1\n", Stage::failed(couldNot)},
        {"no done", "write\nexit 0\n", Stage::failed(couldNot)},
        {"killed", "write\ndie KILL\n", Stage::failed("The reel engine stopped.")},
        {"error kept",
         "say {\"event\":\"error\",\"message\":\"no speech in this take\",\"reason\":\"no-speech\"}\nexit 1\n",
         Stage::failed("No voice in this take, so there's no story to cut.")},
        // An event cut off by the end of the output is never applied.
        {"unended error",
         "part {\"event\":\"error\",\"message\":\"no speech in this take\",\"reason\":\"no-speech\"}\nexit 1\n",
         Stage::failed(couldNot)},
        {"done keeps story caption",
         story + "\nwrite\nsay {\"duration\":\"31.5\",\"event\":\"done\",\"video\":\"@OUT@\"}\n",
         Stage::of(Kind::ready), 31.5, "From story"},
        {"duration as number",
         "write\nsay {\"caption\":\"c\",\"duration\":31.5,\"event\":\"done\",\"video\":\"@OUT@\"}\n",
         Stage::of(Kind::ready), 0, "c"},
        // The film is the one asked for, whatever the event names.
        {"done without video", "write\nsay {\"caption\":\"c\",\"duration\":\"2.5\",\"event\":\"done\"}\n",
         Stage::of(Kind::ready), 2.5, "c"},
    };
    for (const Case& c : cases) scenario(c.name, c.lines);
    for (const Case& c : cases) maker_->make(take(c.name), "");
    ASSERT_TRUE(waitFor([&] {
        for (const Case& c : cases)
            if (!finished(c.name)) return false;
        return true;
    }));
    for (const Case& c : cases) {
        const ReelMaker::Job job = *maker_->job(take(c.name));
        EXPECT_EQ(job.stage, c.stage) << c.name;
        if (c.stage.kind != Kind::ready) {
            EXPECT_FALSE(job.video) << c.name;
            continue;
        }
        EXPECT_EQ(job.video, reel(c.name)) << c.name;
        EXPECT_DOUBLE_EQ(job.duration, c.duration) << c.name;
        EXPECT_EQ(job.caption, c.caption) << c.name;
    }
    // One run at a time, in the order the jobs were made.
    std::string expected;
    for (const Case& c : cases)
        expected += "start " + c.name + ".mp4\n" + (c.name == "killed" ? "" : "end " + c.name + ".mp4\n");
    EXPECT_EQ(runs(), expected);
    EXPECT_EQ(maker_->latest(), take("done without video").url);
}

TEST_F(ReelMakerTest, TheReadyToastDependsOnWhatTheStudioShows) {
    struct Case {
        const char* name;
        Phase phase;
        const char* shown;  // the take in review, if any
        std::vector<std::string> toasts;
    };
    scenario("default", "write\nsay {\"caption\":\"c\",\"duration\":\"3.0\",\"event\":\"done\",\"video\":\"@OUT@\"}\n");
    const Case cases[] = {
        {"reviewed", Phase::review, "reviewed", {}},
        {"other", Phase::review, "something else", {"Your earlier reel is ready. Open it from the tray menu."}},
        {"nothing shown", Phase::review, nullptr, {"Your earlier reel is ready. Open it from the tray menu."}},
        {"framing", Phase::framing, nullptr, {"Your reel is ready"}},
        {"recording", Phase::recording, "reviewed", {"Your reel is ready"}},
    };
    for (const Case& c : cases) {
        toasts_.clear();
        studio_->setPhase(c.phase);
        studio_->setTake(c.shown ? std::optional<Take>(take(c.shown)) : std::nullopt);
        maker_->make(take(c.name), "");
        ASSERT_TRUE(waitFor([&] { return finished(c.name); })) << c.name;
        EXPECT_EQ(toasts_, c.toasts) << c.name;
    }
}

TEST_F(ReelMakerTest, HoldingSuspendsTheEngineAndNothingNewStarts) {
    scenario("first", R"(say {"event":"stage","stage":"listening"}
sleep 0.6
say {"event":"stage","stage":"story"}
write
say {"caption":"c","duration":"3.0","event":"done","video":"@OUT@"}
)");
    maker_->make(take("first"), "");
    ASSERT_TRUE(waitFor([&] { return stageOf("first") == Stage::of(Kind::listening) && started("first"); }));
    const long long pid = maker_->enginePid();
    ASSERT_GT(pid, 0);

    maker_->pause();
    ASSERT_TRUE(waitFor([&] { return stateOf(pid) == 'T'; }));
    maker_->make(take("second"), "");
    // Held longer than the engine's own pause: it does not move on, and the second waits.
    settle(900);
    EXPECT_EQ(stateOf(pid), 'T');
    EXPECT_EQ(stageOf("first"), Stage::of(Kind::listening));
    EXPECT_EQ(stageOf("second"), Stage{});
    EXPECT_FALSE(started("second"));

    maker_->resume();
    EXPECT_TRUE(waitFor([&] { return stateOf(pid) != 'T'; }));
    ASSERT_TRUE(waitFor([&] { return finished("first") && finished("second"); }));
    EXPECT_EQ(stageOf("first"), Stage::of(Kind::ready));
    EXPECT_EQ(stageOf("second"), Stage::of(Kind::ready));
    EXPECT_EQ(runs(), "start first.mp4\nend first.mp4\nstart second.mp4\nend second.mp4\n");

    // Held with nothing running: a new job waits until the hold ends; resuming without a hold
    // starts what waits.
    maker_->pause();
    maker_->make(take("third"), "");
    settle(200);
    EXPECT_FALSE(started("third"));
    maker_->resume();
    maker_->resume();
    EXPECT_TRUE(waitFor([&] { return finished("third"); }));
}

TEST_F(ReelMakerTest, DiscardStopsTheRunAndTheNextStartsOnlyOnceItHasEnded) {
    // An engine that tidies up for half a second after being asked to stop.
    scenario("thrown away", R"(say {"event":"stage","stage":"listening"}
documents
say {"event":"stage","stage":"rendering"}
slowstop 0.5
say {"event":"progress","value":0.2}
hang
)");
    std::vector<std::string> stagesSeen;
    maker_->make(take("thrown away"), "");
    maker_->make(take("kept"), "");
    ASSERT_TRUE(waitFor([&] { return stageOf("thrown away") == Stage::rendering(0.2); }));
    const long long pid = maker_->enginePid();
    QObject::connect(maker_.get(), &ReelMaker::jobsChanged, [&] {
        if (maker_->job(take("thrown away"))) stagesSeen.push_back("the discarded job came back");
    });
    maker_->pause();  // a held engine must still end
    ASSERT_TRUE(waitFor([&] { return stateOf(pid) == 'T'; }));

    maker_->discard(take("thrown away"));
    EXPECT_FALSE(maker_->job(take("thrown away")));
    // Resuming right away must not start the next run beside the one still ending.
    maker_->resume();
    ASSERT_TRUE(waitFor([&] { return finished("kept"); }));
    EXPECT_EQ(runs(), "start thrown away.mp4\nend thrown away.mp4\nstart kept.mp4\nend kept.mp4\n");
    EXPECT_TRUE(stagesSeen.empty());
    EXPECT_EQ(stateOf(pid), 0);

    // What the stopped run had written, its story's documents, went to the Trash, not away.
    const fs::path documents = ReelMaker::files(reel("thrown away"))[3];
    ASSERT_TRUE(waitFor([&] { return !fs::exists(documents); }));
    EXPECT_EQ(test::readFile(trash() / "files" / documents.filename() / "plan.json"), "{}\n");
    EXPECT_TRUE(toasts_.size() == 1 && toasts_[0] == "Your reel is ready");
}

TEST_F(ReelMakerTest, DiscardMovesTheReelFilesToTheTrash) {
    maker_->make(take("other"), "");
    maker_->make(take("done"), "");
    ASSERT_TRUE(waitFor([&] { return finished("other") && finished("done"); }));
    ASSERT_EQ(maker_->latest(), take("done").url);
    const std::vector<fs::path> files = ReelMaker::files(reel("done"));
    ASSERT_TRUE(fs::is_regular_file(files[0]) && fs::is_regular_file(files[1]) && fs::is_regular_file(files[2]) &&
                fs::is_directory(files[3]));

    maker_->discard(take("other"));
    EXPECT_EQ(maker_->latest(), take("done").url);
    maker_->discard(take("done"));
    EXPECT_FALSE(maker_->job(take("done")));
    EXPECT_EQ(maker_->latest(), std::nullopt);
    // The moves come a moment later, off the main thread.
    EXPECT_TRUE(fs::exists(files[0]));
    ASSERT_TRUE(waitFor([&] { return !fs::exists(files[0]) && !fs::exists(files[3]); }));

    for (int i = 0; i < 4; ++i) {
        const fs::path inTrash = trash() / "files" / files[i].filename();
        EXPECT_TRUE(fs::exists(inTrash)) << inTrash;
        // The Trash makes a file's record before the move and fills it in after, so on a busy
        // machine the last one may still be empty for a moment once the files are gone.
        const fs::path record = trash() / "info" / (files[i].filename().string() + ".trashinfo");
        waitFor([&] { return test::readFile(record).find("\nPath=") != std::string::npos; });
        const std::string info = test::readFile(record);
        EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
        EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
        EXPECT_NE(info.find("\nPath="), std::string::npos) << info;
    }
    EXPECT_TRUE(fs::exists(trash() / "files" / files[3].filename() / "story.json"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "files")) << "nothing lands beside the program";

    // Discarding again, or a take whose files are gone, is harmless and says nothing.
    maker_->discard(take("done"));
    maker_->discard(take("never made"));
    settle(600);
    EXPECT_EQ(toasts_, (std::vector<std::string>{"Your reel is ready", "Your reel is ready"}));
}

TEST_F(ReelMakerTest, AFailedMoveToTheTrashIsSaidAndTheFilesStay) {
    // A Trash that cannot be made: a plain file where its folder would be.
    fs::create_directories(trash().parent_path());
    std::ofstream(trash()) << "not a folder";
    fs::create_directories(takes_ / "Reels");
    const std::vector<fs::path> files = ReelMaker::files(reel("kept back"));
    std::ofstream(files[0]) << "film";
    std::ofstream(files[1]) << "cover";

    maker_->discard(take("kept back"));
    ASSERT_TRUE(waitFor([&] { return !toasts_.empty(); }));
    EXPECT_EQ(toasts_, (std::vector<std::string>{"Couldn't move the discarded reel to the Trash."}));
    EXPECT_EQ(test::readFile(files[0]), "film");
    EXPECT_EQ(test::readFile(files[1]), "cover");
    EXPECT_FALSE(fs::exists(fs::current_path() / "files")) << "nothing lands beside the program";
}

TEST_F(ReelMakerTest, DiscardOfAWaitingTakeLeavesTheRunningOne) {
    scenario("running", R"(say {"event":"stage","stage":"listening"}
sleep 0.4
write
say {"caption":"c","duration":"3.0","event":"done","video":"@OUT@"}
)");
    maker_->make(take("running"), "");
    maker_->make(take("waiting"), "");
    ASSERT_TRUE(waitFor([&] { return started("running"); }));
    maker_->discard(take("waiting"));
    EXPECT_FALSE(maker_->job(take("waiting")));
    ASSERT_TRUE(waitFor([&] { return finished("running"); }));
    settle(300);
    EXPECT_EQ(stageOf("running"), Stage::of(Kind::ready));
    EXPECT_FALSE(started("waiting"));
}

TEST_F(ReelMakerTest, AnEngineThatIsGoneOrBrokenFailsItsJobsAndTheQueueMovesOn) {
    maker_->pause();
    maker_->make(take("a"), "");
    maker_->make(take("b"), "");
    setenv("TAVO_CUT_PATH", (root_ / "gone").c_str(), 1);
    maker_->resume();
    EXPECT_EQ(stageOf("a"), Stage::failed("The reel engine isn't installed."));
    EXPECT_EQ(stageOf("b"), Stage::failed("The reel engine isn't installed."));
    // Without an engine a new take's job fails at once, and where the engine was looked for is
    // said: in the engine log for every take, until dismissed for the first one. A folder or a
    // file that can't be run is no engine.
    std::vector<std::string> notices;
    maker_->notify = [&](const std::string& text) { notices.push_back(text); };
    const fs::path plain = root_ / "not executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::pair<fs::path, std::string>> engines = {
        {root_ / "gone", "TAVO_CUT_PATH names " + (root_ / "gone").string() + ", which is missing"},
        {root_, "TAVO_CUT_PATH names " + root_.string() + ", which is not an executable file"},
        {plain, "TAVO_CUT_PATH names " + plain.string() + ", which is not an executable file"},
    };
    for (const auto& [path, where] : engines) {
        setenv("TAVO_CUT_PATH", path.c_str(), 1);
        EXPECT_FALSE(ReelMaker::isAvailable()) << path;
        EXPECT_EQ(ReelMaker::findEngine().describe(), where);
        const std::string name = "c " + path.filename().string();
        maker_->make(take(name), "");
        ASSERT_TRUE(maker_->job(take(name))) << path;
        EXPECT_EQ(stageOf(name), Stage::failed("The reel engine isn't installed.")) << path;
        EXPECT_NE(test::readFile(takes_ / "Reels" / ".engine.log").find(name + ".mp4: no reel engine: " + where),
                  std::string::npos)
            << path;
    }
    EXPECT_EQ(notices, std::vector<std::string>{"No reel: the reel engine isn't installed. TAVO_CUT_PATH names " +
                                                (root_ / "gone").string() + ", which is missing."});
    // Unset, it is looked for beside the app, in an installation's libexec and in the app's
    // build tree, each place named.
    unsetenv("TAVO_CUT_PATH");
    const std::string own = QCoreApplication::applicationDirPath().toStdString();
    const fs::path parent = fs::path(own).parent_path();
    EXPECT_EQ(ReelMaker::findEngine().describe(), "looked for tavocut at " + own + "/tavocut (missing), " +
                                                      (parent / "libexec/tavo/tavocut").string() + " (missing) and " +
                                                      (parent / "cli/tavocut").string() + " (missing)");

    // An engine that is there but cannot be started.
    const fs::path broken = root_ / "broken";
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    setenv("TAVO_CUT_PATH", broken.c_str(), 1);
    maker_->pause();
    maker_->make(take("d"), "");
    maker_->make(take("e"), "");
    maker_->resume();
    EXPECT_EQ(stageOf("d"), Stage::failed("The reel engine didn't start."));
    EXPECT_EQ(stageOf("e"), Stage::failed("The reel engine didn't start."));
    EXPECT_EQ(maker_->enginePid(), 0);
}

TEST_F(ReelMakerTest, TheEngineLogIsAppendedToAndEmptiedOnceLarge) {
    scenario("default", "err a line of the engine's own\n");
    const fs::path log = takes_ / "Reels" / ".engine.log";
    fs::create_directories(log.parent_path());
    for (std::size_t size : {std::size_t{500'000}, std::size_t{600'000}}) {
        std::ofstream(log, std::ios::trunc) << std::string(size, '.');
        const std::string name = "log " + std::to_string(size);
        maker_->make(take(name), "");
        ASSERT_TRUE(waitFor([&] { return finished(name); }));
        const std::string after = test::readFile(log);
        const std::string kept = size > ReelMaker::logLimit ? "" : std::string(size, '.');
        EXPECT_EQ(after, kept + "a line of the engine's own\n") << size;
    }
}

TEST_F(ReelMakerTest, SendCopiesTheCaptionOfAReadyReel) {
    scenario("rendering", "say {\"event\":\"progress\",\"value\":0.3}\nhang\n");
    QGuiApplication::clipboard()->setText("before");
    maker_->make(take("ready"), "");
    ASSERT_TRUE(waitFor([&] { return finished("ready"); }));
    maker_->make(take("rendering"), "");
    ASSERT_TRUE(waitFor([&] { return stageOf("rendering") == Stage::rendering(0.3); }));
    toasts_.clear();

    // Not ready, or no job: nothing at all.
    maker_->send(take("rendering"));
    maker_->send(take("no job"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(toasts_.empty());

    maker_->send(take("ready"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "One take, one reel.\n\n#buildinpublic");
    EXPECT_EQ(toasts_, (std::vector<std::string>{"Caption copied. Drag the phone to share the reel."}));
}

TEST_F(ReelMakerTest, ShutdownEndsEvenAStubbornEngineAndKeepsTheStages) {
    scenario("stubborn", "stubborn\nsay {\"event\":\"stage\",\"stage\":\"story\"}\nhang\n");
    maker_->make(take("stubborn"), "");
    maker_->make(take("queued"), "");
    ASSERT_TRUE(waitFor([&] { return stageOf("stubborn") == Stage::of(Kind::story); }));
    const long long pid = maker_->enginePid();
    maker_->pause();
    ASSERT_TRUE(waitFor([&] { return stateOf(pid) == 'T'; }));

    QElapsedTimer clock;
    clock.start();
    maker_->shutdown();
    // It ignores the request to end, so it is killed once the grace has passed.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(stateOf(pid) == 0 || stateOf(pid) == 'Z');
    EXPECT_EQ(maker_->enginePid(), 0);
    maker_->resume();
    settle(300);
    EXPECT_EQ(stageOf("stubborn"), Stage::of(Kind::story));
    EXPECT_EQ(stageOf("queued"), Stage{});
    EXPECT_FALSE(started("queued"));
}

// Quitting while a reel is made: the engine is stopped, and what its run leaves of a film it
// never finished goes (the hidden documents folder and the temporary files a killed engine
// leaves), while a film already there keeps its files and other reels are not touched. The engine
// log says why the run ended.
TEST_F(ReelMakerTest, QuittingMidRunLeavesNothingOfTheUnfinishedFilmAndSaysWhy) {
    const fs::path folder = takes_ / "Reels";
    const fs::path log = folder / ".engine.log";
    const std::string line = "stopped: Tavo quit before the reel was made";
    fs::create_directories(folder);
    // Another take's finished reel, and a file of the user's that only looks like ours.
    maker_->make(take("bystander"), "");
    ASSERT_TRUE(waitFor([&] { return finished("bystander"); }));
    const std::vector<fs::path> bystander = ReelMaker::files(reel("bystander"));
    const fs::path lookalike = folder / ("." + reel("cut").filename().string() + ".notes.txt");
    std::ofstream(lookalike) << "mine";

    const struct {
        const char* name;
        const char* engine;
        bool earlierFilm;  // a finished film from an earlier run is there
    } cases[] = {
        {"cut", "documents\nsay {\"event\":\"stage\",\"stage\":\"rendering\"}\nhang\n", false},
        {"stubborn", "stubborn\ndocuments\nsay {\"event\":\"stage\",\"stage\":\"rendering\"}\nhang\n", false},
        {"again", "documents\nsay {\"event\":\"stage\",\"stage\":\"rendering\"}\nhang\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        maker_.reset();
        maker_ = std::make_unique<ReelMaker>(*studio_, folder);
        scenario(c.name, c.engine);
        const std::vector<fs::path> files = ReelMaker::files(reel(c.name));
        if (c.earlierFilm) {
            std::ofstream(files[0]) << "earlier film";
            std::ofstream(files[1]) << "earlier cover";
            std::ofstream(files[2]) << "earlier caption";
        }
        maker_->make(take(c.name), "");
        ASSERT_TRUE(waitFor([&] { return stageOf(c.name) == Stage::rendering(0); }));
        ASSERT_TRUE(fs::is_directory(files[3]));
        const long long pid = maker_->enginePid();
        // What a killed engine's writes leave: a temporary film, cover and caption.
        const std::vector<fs::path> partial = {folder / ("." + files[0].filename().string() + ".Ab12Cd"),
                                               folder / ("." + files[1].filename().string() + ".x9Y8z7"),
                                               folder / ("." + files[2].filename().string() + ".QQ11qq")};
        for (const fs::path& p : partial) std::ofstream(p) << "part";

        maker_->shutdown();
        EXPECT_TRUE(stateOf(pid) == 0 || stateOf(pid) == 'Z') << "the engine is still stopped on quit";
        for (const fs::path& p : partial) EXPECT_FALSE(fs::exists(p)) << p;
        if (c.earlierFilm) {
            EXPECT_EQ(test::readFile(files[0]), "earlier film");
            EXPECT_EQ(test::readFile(files[1]), "earlier cover");
            EXPECT_EQ(test::readFile(files[2]), "earlier caption");
            EXPECT_TRUE(fs::is_directory(files[3])) << "the finished film's documents";
        } else {
            for (const fs::path& p : files) EXPECT_FALSE(fs::exists(p)) << p;
        }
        const std::string said = test::readFile(log);
        EXPECT_NE(said.find(std::string("Tavo: no reel for ") + c.name + ".mp4: " + line + "\n"), std::string::npos)
            << said;
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(bystander[i])) << bystander[i];
    EXPECT_EQ(test::readFile(lookalike), "mine");

    // A finished run, or none, says nothing at the quit.
    const std::string before = test::readFile(log);
    maker_.reset();
    maker_ = std::make_unique<ReelMaker>(*studio_, folder);
    maker_->make(take("finished"), "");
    ASSERT_TRUE(waitFor([&] { return finished("finished"); }));
    maker_->shutdown();
    EXPECT_EQ(test::readFile(log), before);
    EXPECT_TRUE(fs::exists(reel("finished")));
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    // Every file this test writes, the Trash included, lives in one private folder.
    char pattern[] = "/tmp/tavo-reel-maker-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (!home) return 1;
    setenv("HOME", home, 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return status;
}
