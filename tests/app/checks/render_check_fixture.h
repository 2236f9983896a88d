// What the render-check tests share: the sample pictures, the environment of a check run, and a
// private folder per test (named by the process too, so two test runs at once keep apart).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavo::app::check_tests {

namespace fs = std::filesystem;

inline const std::string samples =
    std::string(std::getenv("TAVO_FIXTURES") ? std::getenv("TAVO_FIXTURES") : TAVO_BINARY_DIR "/fixtures") + "/app";

inline std::vector<std::string> env(const fs::path& folder, bool screen = true, bool camera = true) {
    std::vector<std::string> e = {"TAVO_RENDER_TEST=" + folder.string(), "QT_QPA_PLATFORM=offscreen",
                                  "XDG_CONFIG_HOME=" + (folder.parent_path() / "config").string()};
    if (screen) e.push_back("TAVO_SAMPLE_SCREEN=" + samples + "/sample-screen.png");
    if (camera) e.push_back("TAVO_SAMPLE_CAMERA=" + samples + "/astronaut.png");
    return e;
}

class RenderCheck : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tavo-render-check-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

}  // namespace tavo::app::check_tests
