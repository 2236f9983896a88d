// The update check against a stand-in server on the loopback interface: which answers make a
// newer release known, the 12-hour spacing once one is known, and addresses that are refused
// before any request is made.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/updates/updates.h"
#include "support/fake_http_server.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using test::FakeHttpServer;

bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Seconds since the epoch, the unit these tests use for lastUpdateCheck, so an hour ago is now() -
// 3600.
double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

class UpdatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("tavo-updates-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // With this set, a checker built with an empty address asks server_; TearDown unsets it so
        // that it does not leak into the next test.
        setenv("TAVO_UPDATES_TEST_ORIGIN", server_.origin().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TAVO_UPDATES_TEST_ORIGIN");
        fs::remove_all(folder_);
    }
    // Each call names a new file, defaults1.json, then defaults2.json, so a check time kept for
    // one case cannot hold back the next.
    std::unique_ptr<DefaultsStore> newStore() {
        return std::make_unique<DefaultsStore>(folder_ / ("defaults" + std::to_string(++stores_) + ".json"));
    }
    // Runs one check to its end; false when none was started.
    static bool checkAndWait(Updates& updates) {
        bool finished = false;
        // Connected before check() so that the signal cannot be missed, however early it comes.
        auto connection = QObject::connect(&updates, &Updates::checkFinished, [&] { finished = true; });
        const bool started = updates.check();
        if (started) {
            EXPECT_TRUE(waitFor([&] { return finished; }));
        }
        // The lambda refers to a local variable, so the connection must end before this function
        // returns while the checker lives on.
        QObject::disconnect(connection);
        return started;
    }

    FakeHttpServer server_;
    fs::path folder_;
    int stores_ = 0;
};

TEST_F(UpdatesTest, OnlyAGoodDocumentOfANewerReleaseCounts) {
    const std::string page = "https://downloads.example.org/tavo/1.10";
    // 60 * 1024 is 61440 bytes, which leaves room for the rest of the document below 65536; the
    // refused case has 66560 bytes in its notes alone.
    const std::string notes(60 * 1024, 'n');
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool known;
    };
    const Case cases[] = {
        {"newer", 200, R"({"version":"1.10","url":")" + page + R"(","notes":"fixes"})", true},
        {"large but allowed", 200, R"({"version":"1.10","url":")" + page + R"(","notes":")" + notes + R"("})", true},
        {"same", 200, R"({"version":"1.9","url":")" + page + R"("})", false},
        {"older", 200, R"({"version":"1.8.7","url":")" + page + R"("})", false},
        {"error page that looks like a document", 404, R"({"version":"1.10","url":")" + page + R"("})", false},
        {"server error", 500, R"({"version":"1.10","url":")" + page + R"("})", false},
        {"over 64 KiB", 200,
         R"({"version":"1.10","url":")" + page + R"(","notes":")" + std::string(65 * 1024, 'n') + R"("})", false},
        {"version as a number", 200, R"({"version":1.10,"url":")" + page + R"("})", false},
        {"another value not text", 200, R"({"version":"1.10","url":")" + page + R"(","beta":true})", false},
        {"no url", 200, R"({"version":"1.10"})", false},
        {"page in the clear", 200, R"({"version":"1.10","url":"http://downloads.example.org/tavo"})", false},
        {"page not a web address", 200, R"j({"version":"1.10","url":"javascript:alert(1)"})j", false},
        {"not JSON", 200, "<html>1.10</html>", false},
        {"not an object", 200, R"(["1.10"])", false},
    };
    for (const Case& c : cases) {
        server_.clear();
        server_.answer("/tavo/version.json", {.status = c.status, .body = c.body});
        auto store = newStore();
        Updates updates(*store, "", "1.9");
        ASSERT_TRUE(checkAndWait(updates)) << c.name;
        // Exactly one request shows that a case without a release was turned down for its answer,
        // not because nothing was asked. It also guards the index on the next line.
        ASSERT_EQ(server_.requests().size(), 1u) << c.name;
        EXPECT_EQ(server_.requests()[0].method, "GET");
        if (c.known)
            EXPECT_EQ(updates.available(), (Updates::Release{"1.10", page})) << c.name;
        else
            EXPECT_EQ(updates.available(), std::nullopt) << c.name;
    }
}

TEST_F(UpdatesTest, ChecksAreSpacedOnlyOnceANewerReleaseIsKnown) {
    // Clearing also drops the recorded requests, so a count after serve() covers only what came
    // since.
    auto serve = [&](int status, const std::string& body) {
        server_.clear();
        server_.answer("/tavo/version.json", {.status = status, .body = body});
    };
    const std::string newer = R"({"version":"2.0","url":"https://example.org/tavo/2.0"})";
    auto store = newStore();
    Updates updates(*store, "", "1.0");
    int changes = 0;
    QObject::connect(&updates, &Updates::availableChanged, [&] { ++changes; });

    // First launch: a check; the time of it is kept, also when the answer brings nothing.
    serve(200, R"({"version":"1.0","url":"https://example.org/tavo/1.0"})");
    const double before = now();
    ASSERT_TRUE(checkAndWait(updates));
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_TRUE(store->value("lastUpdateCheck"));
    // The second of slack absorbs small differences between the two clock readings.
    EXPECT_GE(store->value("lastUpdateCheck")->get<double>(), before - 1);
    EXPECT_FALSE(updates.available());

    // An hour later with nothing newer known: checked again, and this time there is a release.
    store->setValue("lastUpdateCheck", now() - 3600);
    serve(200, newer);
    ASSERT_TRUE(checkAndWait(updates));
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_TRUE(updates.available());
    EXPECT_EQ(updates.available()->version, "2.0");
    EXPECT_EQ(changes, 1);

    // An hour later with a release known: no request at all.
    store->setValue("lastUpdateCheck", now() - 3600);
    serve(200, newer);
    EXPECT_FALSE(checkAndWait(updates));
    // The condition never holds, so this simply runs the event loop for 100 ms, giving a wrongly
    // started request time to show up.
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(server_.requests().empty());

    // Thirteen hours later: asked again; the same answer changes nothing, a failed one neither.
    store->setValue("lastUpdateCheck", now() - 13 * 3600);
    // 13 hours are 46800 seconds, past the 43200 of the spacing. The server still holds the answer
    // of the previous step.
    ASSERT_TRUE(checkAndWait(updates));
    EXPECT_EQ(server_.requests().size(), 1u);
    // The check just made stored the present time, so it must be moved back again or the next one
    // would be skipped.
    store->setValue("lastUpdateCheck", now() - 13 * 3600);
    serve(503, "busy");
    ASSERT_TRUE(checkAndWait(updates));
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(updates.available()->version, "2.0");
    EXPECT_EQ(changes, 1);
}

TEST_F(UpdatesTest, AddressesThatAreNotHttpsAreRefusedBeforeAnyRequest) {
    // A good answer is in place, so a request that slipped through would be recorded and fail the
    // last line.
    server_.answer("/tavo/version.json", {.status = 200, .body = R"({"version":"9","url":"https://example.org/"})"});
    unsetenv("TAVO_UPDATES_TEST_ORIGIN");
    for (const std::string& address :
         {server_.origin() + "/tavo/version.json", std::string("ftp://127.0.0.1/tavo/version.json"),
          std::string("https://"), std::string("")}) {
        auto store = newStore();
        Updates updates(*store, address, "1.0");
        EXPECT_FALSE(updates.check()) << address;
        EXPECT_FALSE(store->value("lastUpdateCheck")) << "a refused address is no check: " << address;
    }
    // The test origin itself must be a loopback server.
    for (const char* origin : {"http://example.org:80", "https://127.0.0.1:1", "http://127.0.0.1:1/x"}) {
        setenv("TAVO_UPDATES_TEST_ORIGIN", origin, 1);
        auto store = newStore();
        Updates updates(*store, "", "1.0");
        EXPECT_FALSE(updates.check()) << origin;
    }
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(Versions, DigitsCompareByTheirValue) {
    struct Case {
        const char *a, *b;
        // Only the sign is fixed, not the size of the result: below zero when a is older, zero
        // when equal, above zero when newer.
        int sign;
    };
    // The parts are numbers, not decimals: 1.10 is newer than 1.9 because 10 > 9, and leading
    // zeros do not count. The last pair has 30 digits, more than a 64-bit integer holds.
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.9", "1.9", 0},
        {"1.9", "1.10", -1},
        {"2", "1.99", 1},
        {"1.0.1", "1.0", 1},
        {"1.01", "1.1", 0},
        {"1.9b", "1.9a", 1},
        {"10", "9", 1},
        {"1.0", "dev", -1},
        {"", "0", -1},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
    };
    for (const Case& c : cases) {
        const int got = compareVersions(c.a, c.b);
        // Reduces any result to -1, 0 or 1: 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    // The event loop that waitFor pumps needs an application object, so it is made before any test
    // runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
