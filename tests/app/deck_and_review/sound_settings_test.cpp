// The microphone line of the settings menu: which sound settings program is chosen for which
// desktop, what the line says with and without one, and the program really started on its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "app/deck_and_review/settings_menu.h"
#include "app/deck_and_review/sound_settings.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

// Checks the choice and start of a sound settings program against folders of empty shell scripts,
// so no such program has to be installed. The fixture makes one scratch folder per test,
// folderWith fills subfolders of it, and their paths serve as the search path handed to
// SoundSettings::find. The menu test needs no files: it builds the entries with the program marked
// found or not found. The last test starts a real script and learns what it received from a file
// the script writes.
class SoundSettingsTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time apart. Tests within
    // one process get the same path, which works because TearDown removes the folder before the
    // next SetUp.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavo-sound-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A folder on the search path holding stand-ins for the named programs.
    std::string folderWith(const std::string& name, std::initializer_list<const char*> programs) {
        const fs::path f = dir_ / name;
        fs::create_directories(f);
        for (const char* p : programs) {
            // The temporary stream is destroyed at the end of this statement, so the file exists
            // and is closed before its permissions change on the next line.
            std::ofstream(f / p) << "#!/bin/sh\n";
            fs::permissions(f / p, fs::perms::owner_all);
        }
        return f.string();
    }
    fs::path dir_;
};

TEST_F(SoundSettingsTest, TheDesktopsOwnSettingsComeFirstElseAVolumeControl) {
    const std::string everything = folderWith("all", {"gnome-control-center", "systemsettings", "cinnamon-settings",
                                                      "mate-volume-control", "pavucontrol", "pavucontrol-qt"});
    const std::string plasma5 = folderWith("plasma5", {"systemsettings5"});
    const std::string qtOnly = folderWith("qt", {"pavucontrol-qt"});
    const std::string gnomeOnly = folderWith("gnome", {"gnome-control-center"});
    const std::string none = folderWith("none", {});
    const struct {
        const char* desktop;
        std::string path;
        const char* program;  // "" for none
        std::vector<std::string> arguments;
    } cases[] = {
        {"GNOME", everything, "gnome-control-center", {"sound"}},
        {"ubuntu:GNOME", everything, "gnome-control-center", {"sound"}},
        {"Unity", everything, "gnome-control-center", {"sound"}},
        {"KDE", everything, "systemsettings", {"kcm_pulseaudio"}},
        {"KDE", plasma5, "systemsettings5", {"kcm_pulseaudio"}},
        {"X-Cinnamon", everything, "cinnamon-settings", {"sound"}},
        {"MATE", everything, "mate-volume-control", {}},
        // Desktops without sound settings of their own, or none at all, use the volume control
        // on its input page; GNOME's settings are never opened outside GNOME.
        {"XFCE", everything, "pavucontrol", {"--tab=4"}},
        {"", everything, "pavucontrol", {"--tab=4"}},
        {"GNOMEISH", everything, "pavucontrol", {"--tab=4"}},
        {"LXQt", qtOnly, "pavucontrol-qt", {}},
        {"XFCE", gnomeOnly, "", {}},
        {"GNOME", none, "", {}},
        {"GNOME", "", "", {}},
    };
    for (const auto& c : cases) {
        const auto tool = SoundSettings::find(c.desktop, c.path);
        // An empty program name means that nothing may be found. The continue is needed, as the
        // checks below dereference the result.
        if (!*c.program) {
            EXPECT_FALSE(tool) << c.desktop << " in " << c.path;
            continue;
        }
        ASSERT_TRUE(tool) << c.desktop << " in " << c.path;
        EXPECT_EQ(fs::path(tool->executable).filename(), c.program) << c.desktop;
        // Comparing the folder as well shows that the program came from the given search path and
        // not from the PATH of the machine running the test.
        EXPECT_EQ(fs::path(tool->executable).parent_path(), c.path) << c.desktop;
        EXPECT_EQ(tool->arguments, c.arguments) << c.desktop;
    }
}

TEST_F(SoundSettingsTest, TheMenuLineOpensTheSettingsOrSaysWhatToInstall) {
    int opened = 0;
    SettingsMenu::Commands commands;
    commands.openSoundSettings = [&] { ++opened; };
    // Builds a fresh menu for each state and returns the entry right after "Microphone". The bound
    // i + 1 keeps that step inside the list, and a missing picker throws, which fails the test
    // instead of checking some other entry.
    auto line = [&](bool found) {
        SettingsMenu::Input in;
        in.soundSettings = found;
        const auto list = SettingsMenu::entries(in, commands);
        // It follows the microphone picker.
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i].title == "Microphone") return list[i + 1];
        throw std::runtime_error("no microphone picker");
    };
    const auto open = line(true);
    EXPECT_EQ(open.title, "Sound Settings\xE2\x80\xA6");
    EXPECT_TRUE(open.enabled);
    ASSERT_TRUE(open.command);
    open.command();
    EXPECT_EQ(opened, 1);
    const auto install = line(false);
    EXPECT_FALSE(install.enabled);
    EXPECT_FALSE(install.command) << "a greyed line runs nothing";
    EXPECT_NE(install.title.find("install pavucontrol"), std::string::npos) << install.title;
    EXPECT_NE(install.help.find("pavucontrol"), std::string::npos);
}

TEST_F(SoundSettingsTest, OpeningStartsTheProgramWithItsArgumentsAndNeverThrows) {
    const fs::path mark = dir_ / "mark";
    const fs::path program = dir_ / "settings";
    // The script writes its arguments, joined by spaces, to the mark file. The stream must be
    // closed before the start, since Linux refuses to execute a file still open for writing.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"" << mark.string() << "\"\n";
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(SoundSettings::open({program.string(), {"--tab=4", "two words"}}));
    std::string text;
    // The program runs on its own, so the mark may not exist yet, or still be empty, when open
    // returns. Up to 500 waits of 20 ms give it about 10 seconds, and the loop ends at the first
    // text read.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(mark);
        std::getline(in, text);
    }
    EXPECT_EQ(text, "--tab=4 two words");
    // A program that went away between the lookup and the click is reported, not thrown.
    EXPECT_FALSE(SoundSettings::open({(dir_ / "gone").string(), {}}));
}

}  // namespace
}  // namespace tavo::app
