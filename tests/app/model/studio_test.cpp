// The studio model and the user defaults behind it: change signals, saving, the two first-run
// flags, per-field recovery of a damaged file, write pacing and the recording clock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "app/model/studio.h"
#include "support/files.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs Studio against a DefaultsStore whose file lies in a temporary folder made for the running
// test. A test puts text in that file or leaves it absent, builds a Studio over it, changes values
// through the setters, and then looks at the signals, the store or the file. A second Studio over
// a newly made store plays the next launch, so what it knows has come through the disk. Since the
// store paces its writes, the file is read only after a flush or after the model and its store are
// gone. Files set aside as damaged are found by their name prefix and counted.
class StudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps two tests of this fixture from meeting in one folder
        // when they run at the same time.
        folder_ = fs::temp_directory_path() /
                  ("tavo-studio-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown leaves its folder behind, and an old settings file or
        // bad copy in it would spoil the counts below. Removing a folder that does not exist is no
        // error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Only the path is set here. Until a test writes it or a store saves, there is no file,
        // which is what a first launch meets.
        file_ = folder_ / "defaults.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The stream is a temporary, so it is closed and the text is on disk before the caller's next
    // statement. Opening it also truncates whatever the file held.
    void writeFile(const std::string& text) { std::ofstream(file_) << text; }
    // Parsing throws on text that is not JSON, so a half-written file fails the calling test.
    Json readFile() { return Json::parse(test::readFile(file_)); }
    std::vector<fs::path> badCopies() {
        std::vector<fs::path> out;
        // The order of a directory listing is unspecified, so callers assert that there is exactly
        // one copy before they look at the first.
        for (const auto& e : fs::directory_iterator(folder_))
            if (e.path().filename().string().rfind("defaults.json.bad-", 0) == 0) out.push_back(e.path());
        return out;
    }
    std::shared_ptr<DefaultsStore> store() { return std::make_shared<DefaultsStore>(file_); }

    fs::path folder_, file_;
};

TEST_F(StudioTest, AFreshInstallationStartsFromTheDefaults) {
    Studio studio(store());
    EXPECT_EQ(studio.prefs(), Prefs{});
    EXPECT_EQ(studio.phase(), Phase::idle);
    EXPECT_EQ(studio.countdown(), 3);
    EXPECT_TRUE(studio.screenAccess() && studio.cameraAccess() && studio.micAccess());
    EXPECT_TRUE(studio.recordingHasMic());
    EXPECT_FALSE(studio.learnedFrame());
    EXPECT_FALSE(studio.welcomed());
    EXPECT_FALSE(studio.take());
    // With no recording start set, the clock reads zero whatever time it is asked about.
    EXPECT_EQ(studio.elapsed(std::chrono::system_clock::now()), 0.0);
}

TEST_F(StudioTest, PrefsAreSavedAndReportedOnlyWhenTheyChange) {
    auto defaults = store();
    Studio studio(defaults);
    int signals = 0;
    // A listener that compares keeps what it saw last; the signal comes once the new prefs are in.
    Prefs kept = studio.prefs(), seenOld, seenNew;
    QObject::connect(&studio, &Studio::prefsChanged, [&] {
        ++signals;
        // The exchange hands back the prefs from before the change and stores the new ones. Were
        // the signal sent before the assignment, seenNew would still hold the old script.
        seenOld = std::exchange(kept, studio.prefs());
        seenNew = studio.prefs();
    });

    studio.setPrefs(Prefs{});  // equal: nothing saved, nobody told
    EXPECT_EQ(signals, 0);
    EXPECT_FALSE(defaults->value("prefs"));

    Prefs p = studio.prefs();
    p.script = "Hello";
    studio.setPrefs(p);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(seenOld, Prefs{});
    EXPECT_EQ(seenNew.script, "Hello");
    // Fatal on failure, because the next line dereferences the value.
    ASSERT_TRUE(defaults->value("prefs"));
    EXPECT_EQ((*defaults->value("prefs"))["script"], "Hello");
    // The store holds the new value at once, but its file may lag behind because of the pacing.
    // Flushing makes the read below certain to see it.
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(readFile()["prefs"]["script"], "Hello");

    // A new model over the same file reads the change back.
    Studio again(store());
    EXPECT_EQ(again.prefs(), seenNew);
}

TEST_F(StudioTest, ANonFiniteNumberNeverEntersThePrefs) {
    auto defaults = store();
    Studio studio(defaults);
    int calls = 0;
    QObject::connect(&studio, &Studio::prefsChanged, [&] { ++calls; });
    Prefs p = studio.prefs();
    p.splitRatio = std::nan("");
    p.bubbleSize = std::numeric_limits<double>::infinity();
    studio.setPrefs(p);
    // NaN is unequal even to itself, so one that got in would make the prefs differ from an
    // identical copy and turn each later save into a change.
    EXPECT_EQ(studio.prefs(), Prefs{});
    EXPECT_EQ(calls, 0);
    p.bubbleX = 0.5;  // a real change beside the bad numbers goes through alone
    studio.setPrefs(p);
    EXPECT_EQ(studio.prefs().bubbleX, 0.5);
    // The bad ratio is replaced by the value already held, here the default 0.54, while bubbleX
    // beside it is accepted.
    EXPECT_EQ(studio.prefs().splitRatio, 0.54);
    EXPECT_EQ(calls, 1);
}

TEST_F(StudioTest, PropertySignalsFireOnlyOnChange) {
    Studio studio(store());
    int phase = 0, take = 0, cameras = 0;
    QObject::connect(&studio, &Studio::phaseChanged, [&] { ++phase; });
    QObject::connect(&studio, &Studio::takeChanged, [&] { ++take; });
    QObject::connect(&studio, &Studio::camerasChanged, [&] { ++cameras; });
    // Idle is the starting phase, so this is no change. Of the two framing calls that follow only
    // the first is, which gives the single signal expected below.
    studio.setPhase(Phase::idle);
    studio.setPhase(Phase::framing);
    studio.setPhase(Phase::framing);
    studio.setTake(Take{"/tmp/a.mp4", 3});
    studio.setTake(Take{"/tmp/a.mp4", 3});
    // Same path but a different second member: the whole take is compared, so this counts as the
    // second change.
    studio.setTake(Take{"/tmp/a.mp4", 4});
    studio.setCameras({{"id", "Cam"}});
    studio.setCameras({{"id", "Cam"}});
    EXPECT_EQ(phase, 1);
    EXPECT_EQ(take, 2);
    EXPECT_EQ(cameras, 1);
}

TEST_F(StudioTest, AToastIsTakenDownOnlyByItsOwnShowing) {
    Studio studio(store());
    int changes = 0;
    QObject::connect(&studio, &Studio::toastChanged, [&] { ++changes; });
    studio.setToast("Saving your take…");
    // The id names one showing rather than one text. Whoever wants to take a toast down later has
    // to remember the id from when it was set.
    const std::uint64_t saving = studio.toastId();
    studio.setToast("Saving your take…");  // the same words again: a later showing, nothing to redraw
    const std::uint64_t again = studio.toastId();
    EXPECT_NE(again, saving);
    EXPECT_EQ(changes, 1);
    // A late removal meant for the first showing must not cut the second one short, even though
    // the words are the same.
    studio.clearToast(saving);
    EXPECT_EQ(studio.toast(), std::optional<std::string>("Saving your take…"));
    // Zero is the id reported when no toast is up, so it must not match a live one.
    studio.clearToast(0);  // no showing
    EXPECT_TRUE(studio.toast());
    studio.clearToast(again);
    EXPECT_FALSE(studio.toast());
    EXPECT_EQ(studio.toastId(), 0u);
    // One signal for the toast appearing and one for it going. The repeated text and the two
    // ignored removals add none.
    EXPECT_EQ(changes, 2);
}

TEST_F(StudioTest, FirstRunFlagsAreWrittenOnEveryWrite) {
    auto defaults = store();
    Studio studio(defaults);
    int told = 0;
    QObject::connect(&studio, &Studio::learnedFrameChanged, [&] { ++told; });
    studio.setLearnedFrame(false);  // unchanged, still written
    EXPECT_EQ(told, 0);
    // The key has to be present even though false is also the default: a stored false can be told
    // from a flag that was never written.
    ASSERT_TRUE(defaults->value("learnedFrame"));
    EXPECT_EQ(*defaults->value("learnedFrame"), false);
    studio.setWelcomed(true);
    ASSERT_TRUE(defaults->flush());
    Studio again(store());
    EXPECT_TRUE(again.welcomed());
    EXPECT_FALSE(again.learnedFrame());
}

TEST_F(StudioTest, ADamagedFieldResetsAloneAndTheFileIsKeptAside) {
    Prefs saved;
    saved.script = "keep me";
    saved.layout = Layout::split;
    // Starting from a valid encoding and spoiling two fields leaves the others as real data that
    // must survive.
    Json prefs = *encodePrefs(saved);
    prefs["fps"] = "sixty";
    prefs["face"] = "glamour";
    writeFile(Json{{"prefs", prefs}, {"welcomed", true}}.dump());

    Studio studio(store());
    // The fps and face in saved were never changed from the defaults, so equality shows both that
    // the two damaged fields fell back and that script and layout were kept.
    EXPECT_EQ(studio.prefs(), saved);
    EXPECT_TRUE(studio.welcomed());
    const auto copies = badCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy holds the text as it was before the repair, so the rejected value can still be
    // found there.
    EXPECT_EQ(Json::parse(test::readFile(copies[0]))["prefs"]["fps"], "sixty");
}

TEST_F(StudioTest, AFileThatIsNotJsonGivesTheDefaultsAndIsKeptAside) {
    // Cut off in the middle of a value, as an interrupted write might leave it.
    writeFile("{\"prefs\": {\"layout\": ");
    Studio studio(store());
    EXPECT_EQ(studio.prefs(), Prefs{});
    EXPECT_EQ(badCopies().size(), 1u);
    // The next save replaces the damaged file with a whole one.
    Prefs p;
    p.micOn = false;
    studio.setPrefs(p);
    ASSERT_TRUE(studio.store().flush());
    EXPECT_EQ(readFile()["prefs"]["micOn"], false);
}

TEST_F(StudioTest, ABadFileIsKeptAsideOnceNotAtEveryLaunch) {
    // Garbage already kept aside by an earlier launch gets no second copy.
    writeFile("not settings at all");
    fs::copy_file(file_, folder_ / "defaults.json.bad-20250101T000000Z");
    {
        Studio studio(store());
        EXPECT_EQ(studio.prefs(), Prefs{});
    }
    EXPECT_EQ(badCopies().size(), 1u);
    // Clears the planted copy so that the next part counts from zero.
    fs::remove(folder_ / "defaults.json.bad-20250101T000000Z");

    // A damaged field: one copy, and the file is rewritten with what is in use, so the next
    // launch has nothing to set aside.
    Prefs saved;
    saved.script = "keep me";
    Json prefs = *encodePrefs(saved);
    prefs["fps"] = "sixty";
    // A finite number of the right type but far out of range, so a type check alone would let it
    // through. It comes back as 30, the default.
    prefs["prompterSpeed"] = -1e308;
    writeFile(Json{{"prefs", prefs}}.dump());
    for (int launch = 0; launch < 2; ++launch) {
        Studio studio(store());
        EXPECT_EQ(studio.prefs(), saved) << launch;
        EXPECT_EQ(studio.prefs().prompterSpeed, 30) << launch;
    }
    EXPECT_EQ(badCopies().size(), 1u);
    // No setter was called in either launch, so the repaired fps can only have been written by the
    // loading itself.
    EXPECT_EQ(readFile()["prefs"]["fps"], 60);
    EXPECT_EQ(readFile()["prefs"]["script"], "keep me");
}

TEST_F(StudioTest, AnOversizedFileIsNotReadButMovedAside) {
    // Valid settings padded past the limit: never read (their values are not used), never
    // copied, never overwritten.
    Prefs saved;
    saved.script = "from a huge file";
    // The padding alone is as long as the limit, so the keys and quotes around it push the file
    // over.
    const std::string text =
        Json{{"prefs", *encodePrefs(saved)}, {"padding", std::string(DefaultsStore::maxBytes, ' ')}}.dump();
    writeFile(text);
    for (int launch = 0; launch < 2; ++launch) {
        Studio studio(store());
        // Empty at the second launch too, because the first one saved prefs that began from the
        // defaults.
        EXPECT_EQ(studio.prefs().script, "") << launch;
        Prefs p = studio.prefs();
        p.micOn = false;
        studio.setPrefs(p);
    }
    const auto copies = badCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The same size as the text written shows that the whole file was moved, not a shortened copy.
    EXPECT_EQ(fs::file_size(copies[0]), text.size());
    EXPECT_EQ(readFile()["prefs"]["micOn"], false);
}

TEST_F(StudioTest, OnlyTheKnownKeysAreKeptSoNothingElseIsWrittenBackLarger) {
    // What another hand put in the file: written back pretty-printed, 2,000 levels took 4 MB and
    // a wide array four times its size, and the next launch moved the grown file aside.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    std::string wide = "[";
    // Gives 800,001 bytes: two brackets, one digit and 399,999 pairs of comma and digit.
    // Pretty-printing puts each element on its own indented line, which is where the growth came
    // from.
    for (int i = 0; i < 400'000; ++i) wide += i ? ",1" : "1";
    wide += "]";
    Prefs saved;
    saved.script = "keep me";
    const std::string prefs = encodePrefs(saved)->dump();
    // In the third case the closing brace of the encoded prefs is cut off, the junk key is
    // appended inside that object, and the final two braces close the prefs and the file.
    const std::pair<const char*, std::string> cases[] = {
        {"deep under an unknown key", R"({"junk": )" + deep + R"(, "welcomed": true, "prefs": )" + prefs + "}"},
        {"wide under an unknown key", R"({"junk": )" + wide + R"(, "welcomed": true, "prefs": )" + prefs + "}"},
        {"wide inside the prefs",
         R"({"welcomed": true, "prefs": )" + prefs.substr(0, prefs.size() - 1) + R"(, "junk": )" + wide + "}}"},
    };
    for (const auto& [name, text] : cases) {
        fs::remove(file_);
        writeFile(text);
        for (int launch = 0; launch < 2; ++launch) {
            Studio studio(store());
            EXPECT_EQ(studio.prefs().script, "keep me") << name << " " << launch;
            EXPECT_TRUE(studio.welcomed()) << name << " " << launch;
            Prefs p = studio.prefs();
            // Each launch needs a real change or nothing would be saved: the first turns the
            // microphone off at the default 60, the second moves fps to 30.
            p.fps = launch ? 30 : 60;
            p.micOn = false;
            studio.setPrefs(p);
        }
        EXPECT_LT(fs::file_size(file_), 2000u) << name;
        EXPECT_EQ(readFile()["prefs"]["micOn"], false) << name;
        EXPECT_EQ(readFile()["prefs"]["fps"], 30) << name;
        EXPECT_FALSE(readFile().contains("junk")) << name;
        EXPECT_FALSE(readFile()["prefs"].contains("junk")) << name;
        // Unknown keys are dropped quietly. They do not count as damage, so no copy is made.
        EXPECT_TRUE(badCopies().empty()) << name;
    }
}

TEST_F(StudioTest, ADamagedFileIsKeptAsideOnceAndRewrittenWithWhatCouldBeRead) {
    Prefs saved;
    saved.script = "keep me";
    const Json prefs = *encodePrefs(saved);
    struct Case {
        const char* name;
        std::string text;
        Prefs read;
    };
    const Case cases[] = {
        {"not JSON", "not settings at all", Prefs{}},
        {"not an object", "[1, 2, 3]", Prefs{}},
        {"nested too deep", R"({"prefs": {"home": )" + std::string(20, '[') + std::string(20, ']') + "}}", Prefs{}},
        {"a key of the wrong kind", Json{{"prefs", prefs}, {"welcomed", "yes"}}.dump(), saved},
    };
    for (const auto& c : cases) {
        // Copies left by the previous case would otherwise be counted in this one.
        for (const auto& copy : badCopies()) fs::remove(copy);
        writeFile(c.text);
        for (int launch = 0; launch < 2; ++launch) {
            Studio studio(store());
            EXPECT_EQ(studio.prefs(), c.read) << c.name << " " << launch;
            EXPECT_FALSE(studio.welcomed()) << c.name << " " << launch;
        }
        // Rewritten at the first launch without any change asked: the second met a whole file.
        EXPECT_EQ(badCopies().size(), 1u) << c.name;
        ASSERT_NO_THROW(readFile()) << c.name;
        EXPECT_TRUE(readFile().is_object()) << c.name;
        // The flag of the wrong kind is left out of the rewritten file rather than saved as false.
        EXPECT_FALSE(readFile().contains("welcomed")) << c.name;
    }
}

TEST_F(StudioTest, AFifoOrADeviceInPlaceOfTheFileIsMovedAsideUnread) {
    // A FIFO blocked the app before its first window; a link to /dev/zero read gigabytes.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); }},
    };
    for (const auto& [name, make] : cases) {
        for (const auto& copy : badCopies()) fs::remove(copy);
        make();
        {
            Studio studio(store());
            EXPECT_EQ(studio.prefs(), Prefs{}) << name;
            Prefs p;
            p.micOn = false;
            studio.setPrefs(p);
        }
        const auto copies = badCopies();
        ASSERT_EQ(copies.size(), 1u) << name;
        // symlink_status looks at the link itself. Following it would examine the device behind
        // the link instead of what was moved.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(copies[0]))) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_))) << name;
        EXPECT_EQ(readFile()["prefs"]["micOn"], false) << name;
        // Both mkfifo and create_symlink fail when the path already exists, so the next case needs
        // it free.
        fs::remove(file_);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

TEST_F(StudioTest, WritesArePacedAndFlushedAtTheEnd) {
    {
        auto defaults = store();
        Studio studio(defaults);
        // Typing: a change every 10 ms for a second.
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        while (clock.elapsed() < 1000) {
            Prefs p = studio.prefs();
            p.script = "typed " + std::to_string(++n);
            studio.setPrefs(p);
            // Events are processed through each 10 ms gap, so that timers get to run between
            // changes as they would in the application.
            const qint64 until = clock.elapsed() + 10;
            while (clock.elapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // About a hundred rounds fit in the second. The low bound leaves room for a slow machine
        // while still far exceeding the three writes allowed.
        EXPECT_GT(n, 20);
        EXPECT_GE(defaults->writes(), 1);
        EXPECT_LE(defaults->writes(), 3);
        // The last change is not lost when the model goes away.
        Prefs p = studio.prefs();
        p.script = "last";
        // Nothing flushes explicitly here. The model and then the last pointer to the store go at
        // the closing brace, and the file must hold this change afterwards.
        studio.setPrefs(p);
    }
    EXPECT_EQ(readFile()["prefs"]["script"], "last");
}

TEST_F(StudioTest, AFailedWriteIsReportedAndKeptPending) {
    // Makes the parent of the path below an ordinary file, so opening it fails even for root, whom
    // permission bits would not stop.
    writeFile("");
    auto defaults = std::make_shared<DefaultsStore>(file_ / "defaults.json");  // a folder under a file
    defaults->setValue("welcomed", true);
    EXPECT_FALSE(defaults->flush());
    EXPECT_EQ(defaults->writes(), 0);
}

TEST(StudioClock, ElapsedStandsStillDuringPauses) {
    Studio studio(std::make_shared<DefaultsStore>(fs::temp_directory_path() / "tavo-clock-never-written.json"));
    // One fixed moment serves for all the sums, so the results do not depend on how long the test
    // takes.
    const auto d = std::chrono::system_clock::now();
    using std::chrono::seconds;
    EXPECT_EQ(studio.elapsed(d), 0.0);
    studio.setRecordStart(d - seconds(10));
    studio.setPausedTotal(2);
    studio.setPausedAt(d - seconds(1));
    EXPECT_TRUE(studio.isPaused());
    // Ten seconds since the start, less two of finished pauses and one of the pause still open,
    // leaves 7.
    EXPECT_NEAR(studio.elapsed(d), 7.0, 1e-9);
    studio.setPausedAt(std::nullopt);
    EXPECT_FALSE(studio.isPaused());
    // Clearing the pause does not add its second to the paused total, so only the two seconds set
    // earlier come off: 10 - 2 = 8.
    EXPECT_NEAR(studio.elapsed(d), 8.0, 1e-9);
    EXPECT_EQ(studio.elapsed(d - seconds(60)), 0.0);  // before the start
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    // Qt's event processing and timers need an application object, so it is made before any test
    // runs and outlives them all.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
