// A short generated take, song and edit for the `render` subcommand's tests, and helpers to run
// it and look at what it left.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/files.h"
#include "support/run_process.h"

namespace tavo::render_test {

namespace fs = std::filesystem;

inline test::ProcessResult tool(std::vector<std::string> argv) {
    argv[0] = "/usr/bin/" + argv[0];
    return test::runProcess(argv);
}

inline test::ProcessResult render(std::vector<std::string> args, const fs::path& cwd) {
    std::vector<std::string> argv{TAVOCUT_PATH, "render"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions o;
    o.cwd = cwd.string();
    o.timeoutSeconds = 300;
    return test::runProcess(argv, o);
}

inline std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A 2 s take with a moving picture and a tone, a 3 s song, a song file without sound, and a
// 1.5 s edit over the take with a hook caption and a held, dimmed ending.
class RenderCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempFolder;
        const fs::path d = dir_->path();
        auto make = [](std::vector<std::string> argv) {
            const auto r = tool(std::move(argv));
            ASSERT_EQ(r.status, 0) << r.err;
        };
        make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=270x480:r=30:d=2", "-f", "lavfi", "-i",
              "sine=f=330:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", (d / "take.mp4").string()});
        make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=110:d=3", (d / "song.wav").string()});
        make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=1", (d / "silent.mp4").string()});
        make({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=220:d=1", (d / "sound only.m4a").string()});
        std::ofstream(d / "edit.json") << R"({
  "bars": [0.0, 0.5, 1.0], "beats": [0.0, 0.25, 0.5, 0.75, 1.0, 1.25], "songStart": 0.5, "duration": 1.5,
  "fps": 30, "style": "keynote",
  "captions": [{"emphasis": ["hello"], "start": 0.0, "end": 1.0, "style": "hook", "text": "Hello there"}],
  "moves": [{"kind": "hold", "start": 1.0, "end": 1.5, "from": 1, "to": 1},
            {"kind": "dim", "start": 1.0, "end": 1.5, "from": 0, "to": 1}],
  "picture": [{"at": 0.0, "speed": 1.0, "src": {"start": 0.2, "end": 1.7}}],
  "voice": [{"at": 0.0, "speed": 1.0, "src": {"start": 0.2, "end": 1.7}}]
})";
    }
    static void TearDownTestSuite() { delete dir_; }
    static fs::path at(const std::string& name) { return dir_->path() / name; }
    static test::TempFolder* dir_;
};
inline test::TempFolder* RenderCommand::dir_ = nullptr;

}  // namespace tavo::render_test
