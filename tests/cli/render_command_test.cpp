// The `render` subcommand on a short generated take: what it writes and prints, how a second run
// replaces the first, and the inputs and names it refuses before writing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/tavo-render-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

test::ProcessResult tool(std::vector<std::string> argv) {
    argv[0] = "/usr/bin/" + argv[0];
    return test::runProcess(argv);
}

test::ProcessResult render(std::vector<std::string> args, const fs::path& cwd) {
    std::vector<std::string> argv{TAVOCUT_PATH, "render"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions o;
    o.cwd = cwd.string();
    o.timeoutSeconds = 300;
    return test::runProcess(argv, o);
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 2 s take with a moving picture and a tone, a 3 s song, a song file without sound, and a
// 1.5 s edit over the take with a hook caption and a held, dimmed ending.
class RenderCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new Folder;
        const fs::path d = dir_->path;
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
    static fs::path at(const std::string& name) { return dir_->path / name; }
    static Folder* dir_;
};
Folder* RenderCommand::dir_ = nullptr;

TEST_F(RenderCommand, WritesTheReelAndASecondRunReplacesIt) {
    const fs::path out = at("out one");
    auto r = render({at("edit.json"), at("take.mp4"), "--song", at("song.wav"), "--out", out}, dir_->path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"reel.mp4", "reel.preview-with-song.mp4", "reel.cover.jpg", "reel.sync.txt"}));
    EXPECT_THAT(r.out, MatchesRegex("rendered 1\\.5 s reel in [0-9]+\\.[0-9] s\n.*"));
    EXPECT_THAT(r.out, HasSubstr("\n  " + (out / "reel.mp4").string() + "\n  " + (out / "reel.preview-with-song.mp4").string() +
                                 "\n  " + (out / "reel.cover.jpg").string() + "\n  " + (out / "reel.sync.txt").string() + "\n"));
    // The render subcommand names the song by its file.
    EXPECT_THAT(readAll(out / "reel.sync.txt"), HasSubstr("\nSong      song\n"));
    const std::string firstCover = readAll(out / "reel.cover.jpg");
    EXPECT_EQ(firstCover.substr(0, 3), "\xff\xd8\xff");

    // Without a song the earlier preview goes, so the folder holds one render only; the other
    // files are replaced in place, and no temporary file stays behind.
    const auto coverInode = fs::status(out / "reel.cover.jpg").permissions();
    r = render({at("edit.json"), at("take.mp4"), "--out", out, "--song-volume", "nan"}, dir_->path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"reel.mp4", "reel.cover.jpg", "reel.sync.txt"}));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    EXPECT_EQ(fs::status(out / "reel.cover.jpg").permissions(), coverInode);
    const std::string card = readAll(out / "reel.sync.txt");
    EXPECT_THAT(card, HasSubstr("\nSong      \u2014\n"));
    EXPECT_THAT(card, HasSubstr("Music 35"));  // a volume that is not a number counts as absent
}

TEST_F(RenderCommand, NameAndFolderDefaults) {
    const auto r = render({at("edit.json"), at("take.mp4"), "--name", "x"}, dir_->path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(at("out")), (std::set<std::string>{"x.mp4", "x.cover.jpg", "x.sync.txt"}));
}

TEST_F(RenderCommand, RefusesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> extra;
        fs::path take;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--name", "../escape"}, at("take.mp4"), "must be a plain file name"},
        {{"--name", "a/b"}, at("take.mp4"), "must be a plain file name"},
        {{"--name", ".."}, at("take.mp4"), "must be a plain file name"},
        {{"--name", ""}, at("take.mp4"), "must be a plain file name"},
        {{"--song", at("silent.mp4")}, at("take.mp4"), "silent.mp4 has no audio"},
        {{"--song", at("missing.wav")}, at("take.mp4"), "missing.wav"},
        {{}, at("sound only.m4a"), "sound only.m4a has no video"},
        {{}, at("missing.mp4"), "missing.mp4"},
        {{"--song", dir_->path.string()}, at("take.mp4"), "not a regular file"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path out = at("refused " + std::to_string(i++));
        std::vector<std::string> args{at("edit.json"), c.take, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = render(args, dir_->path);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, MatchesRegex("tavocut render: [^\n]*\n"));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(filesIn(out).empty());
    }
    EXPECT_FALSE(fs::exists(dir_->path.parent_path() / "escape.mp4"));
}

TEST_F(RenderCommand, OutputFolderThatCannotBeMade) {
    std::ofstream(at("a file")) << "x";
    const auto r = render({at("edit.json"), at("take.mp4"), "--out", at("a file") / "sub"}, dir_->path);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, MatchesRegex("tavocut render: [^\n]*a file/sub[^\n]*\n"));
}

}  // namespace
}  // namespace tavo
