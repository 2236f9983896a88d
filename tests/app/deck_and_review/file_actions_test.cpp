// Showing a folder or a file in the file manager: without a file manager on the session bus the
// desktop's opener is run, and its exit status (or its absence) decides whether the user is
// told that nothing could show it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/deck_and_review/file_actions.h"
#include "support/files.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

class FileActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavo-file-actions-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "Takes");
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(dir);
    }
    // An opener that notes what it was asked to open and exits with the status.
    void opener(int status) {
        const fs::path script = dir / "bin" / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << (dir / "opened").string() << "'\nexit " << status
                              << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string opened() { return test::readFile(dir / "opened"); }
    // Runs the event loop until the condition holds (at most five seconds), then a moment more
    // for a report that would follow it.
    static void settle(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const qint64 until = t.elapsed() + 300;
        while (t.elapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    fs::path dir;
    std::string oldPath;
};

TEST_F(FileActionsTest, AFolderNoProgramCanShowIsSaid) {
    struct Case {
        const char* name;
        std::optional<int> opener;  // its exit status; none: not installed
        bool told;
    };
    for (const Case& c : {Case{"opened", 0, false}, Case{"no method available", 3, true},
                          Case{"the opener failed", 4, true}, Case{"no opener", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "bin" / "xdg-open");
        fs::remove(dir / "opened");
        if (c.opener) opener(*c.opener);
        setenv("PATH", (dir / "bin").c_str(), 1);
        int told = 0;
        FileActions::showFolder(dir / "Takes", [&] { ++told; });
        settle([&] { return c.told ? told > 0 : !opened().empty(); });
        EXPECT_EQ(told, c.told ? 1 : 0);
        if (c.opener) {
            EXPECT_EQ(opened(), (dir / "Takes").string() + "\n");
        }
    }
}

TEST_F(FileActionsTest, AFileNoProgramCanShowIsSaidWithItsFolder) {
    opener(3);
    setenv("PATH", (dir / "bin").c_str(), 1);
    std::string said;
    FileActions::showInFolder(dir / "Takes" / "take.mp4", [&](const std::string& text) { said = text; });
    settle([&] { return !said.empty(); });
    EXPECT_EQ(said, "No file manager could show take.mp4. It is in " + (dir / "Takes").string() + ".");
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    // No file manager on a session bus answers here: the opener is what is tried.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavo-test-bus", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
