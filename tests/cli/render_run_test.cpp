// The `render` subcommand's reel files and report, and how a second run replaces the first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "render_media.h"
#include "support/files.h"

namespace tavo::render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST_F(RenderCommand, WritesTheReelAndASecondRunReplacesIt) {
    const fs::path out = at("out one");
    auto r = render({at("edit.json"), at("take.mp4"), "--song", at("song.wav"), "--out", out}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("warning")));
    EXPECT_EQ(filesIn(out),
              (std::set<std::string>{"reel.mp4", "reel.preview-with-song.mp4", "reel.cover.jpg", "reel.sync.txt"}));
    EXPECT_THAT(r.out, MatchesRegex("rendered 1\\.5 s reel in [0-9]+\\.[0-9] s\n.*"));
    EXPECT_THAT(r.out, HasSubstr("\n  " + (out / "reel.mp4").string() + "\n  " +
                                 (out / "reel.preview-with-song.mp4").string() + "\n  " +
                                 (out / "reel.cover.jpg").string() + "\n  " + (out / "reel.sync.txt").string() + "\n"));
    // The render subcommand names the song by its file.
    EXPECT_THAT(test::readFile(out / "reel.sync.txt"), HasSubstr("\nSong      song\n"));
    const std::string firstCover = test::readFile(out / "reel.cover.jpg");
    EXPECT_EQ(firstCover.substr(0, 3), "\xff\xd8\xff");

    // The user made the reel private: the files that replace it stay as private.
    const std::map<std::string, mode_t> modes{{"reel.mp4", 0600}, {"reel.cover.jpg", 0640}, {"reel.sync.txt", 0604}};
    for (const auto& [name, mode] : modes) ASSERT_EQ(::chmod((out / name).c_str(), mode), 0) << name;

    // Without a song the earlier preview goes, so the folder holds one render only; the other
    // files are replaced, and no temporary file stays behind.
    r = render({at("edit.json"), at("take.mp4"), "--out", out, "--song-volume", "nan"}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"reel.mp4", "reel.cover.jpg", "reel.sync.txt"}));
    for (const auto& [name, mode] : modes) {
        struct stat info {};
        ASSERT_EQ(::stat((out / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, mode) << name << " keeps the mode of the file it replaced";
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    EXPECT_EQ(test::readFile(out / "reel.cover.jpg").substr(0, 3), "\xff\xd8\xff");
    const std::string card = test::readFile(out / "reel.sync.txt");
    EXPECT_THAT(card, HasSubstr("\nSong      \u2014\n"));
    EXPECT_THAT(card, HasSubstr("Music 35"));  // a volume that is not a number counts as absent
}

TEST_F(RenderCommand, NameAndFolderDefaults) {
    const auto r = render({at("edit.json"), at("take.mp4"), "--name", "x"}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(at("out")), (std::set<std::string>{"x.mp4", "x.cover.jpg", "x.sync.txt"}));
}

TEST_F(RenderCommand, TakeWithoutSoundGivesASilentTrackAndNoLoudness) {
    const fs::path out = at("out silent");
    const auto r = render({at("edit.json"), at("silent.mp4"), "--out", out}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Made, but said: the take has no sound.
    EXPECT_THAT(r.err, HasSubstr("tavocut render: warning: silent.mp4 has no sound; the reel's voice track will be "
                                 "silent\n"));
    const auto probe = tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,channels", "-of", "csv=p=0",
                             (out / "reel.mp4").string()});
    EXPECT_EQ(probe.out, "video\naudio,2\n");
    const std::string card = test::readFile(out / "reel.sync.txt");
    EXPECT_THAT(card, HasSubstr("\nVolume    Camera audio 100 \u00b7 Music 35\n"));
}

// The report names the files as text: a folder name holding an escape sequence reaches the
// terminal as its escapes, never as a command to it.
TEST_F(RenderCommand, ReportShowsFolderNamesAsText) {
    const fs::path out = at("out \x1b[2J\x1b]0;x\x07 here");
    const auto r = render({at("edit.json"), at("take.mp4"), "--out", out}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char control : {'\x1b', '\x07'}) {
        EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(control), std::string::npos) << r.err;
    }
    EXPECT_THAT(r.out, HasSubstr("\n  " + at("out \\x1B[2J\\x1B]0;x\\x07 here").string() + "/reel.mp4\n"));
}

// A render that fails after making its output folder takes away the folders it made and left
// empty, never one that was there before. (A name of 245 bytes is a file name, but the hidden
// file the movie is written into first is longer than a file name may be.)
TEST_F(RenderCommand, AFailedRenderTakesAwayOnlyTheFoldersItMade) {
    const std::string name(245, 'n');
    fs::create_directories(at("was there"));
    struct Case {
        std::string out;
        fs::path gone, stays;
    };
    const std::vector<Case> cases{
        {"new/deeper", at("new"), dir_->path()},
        {"was there", fs::path(), at("was there")},
        {"was there/inner", at("was there/inner"), at("was there")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = render({at("edit.json"), at("take.mp4"), "--out", at(c.out), "--name", name}, dir_->path());
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("tavocut render: "));
        EXPECT_TRUE(c.gone.empty() || !fs::exists(c.gone)) << c.gone;
        EXPECT_TRUE(fs::is_directory(c.stays));
    }
}

// A run killed outright (SIGKILL) leaves its hidden, half-written files. The next run into the
// folder removes those of its own naming that no live process holds and nobody has written to
// for a while, and nothing else.
TEST_F(RenderCommand, TheNextRunRemovesHiddenFilesAKilledRunLeft) {
    const fs::path out = at("out after a kill");
    fs::create_directories(out);
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(3);
    const auto plant = [&](const std::string& name, bool old) {
        std::ofstream(out / name) << "half a file";
        if (old) fs::last_write_time(out / name, longAgo);
    };
    for (const char* name : {".reel.mp4.a1B2c3", ".take.json.Zz9Yy8", ".other.cover.jpg.000000"}) plant(name, true);
    const std::set<std::string> others{
        ".reel.mp4.q1W2e3",       // written to a moment ago: another run may be writing it
        ".reel.sync.txt.HeLd00",  // held by a live process (below)
        ".reel.mp4.tmp",         ".reel.mp4.a1B2c",    "reel.mp4.a1B2c3",
        ".notes.odt.a1B2c3",     ".folder.mp4.a1B2c3", ".link.mp4.a1B2c3",
    };
    plant(".reel.mp4.q1W2e3", false);
    for (const char* name : {".reel.mp4.tmp", ".reel.mp4.a1B2c", "reel.mp4.a1B2c3", ".notes.odt.a1B2c3"})
        plant(name, true);
    plant(".reel.sync.txt.HeLd00", true);
    fs::create_directory(out / ".folder.mp4.a1B2c3");
    fs::create_symlink(out / ".reel.mp4.tmp", out / ".link.mp4.a1B2c3");
    const int held = ::open((out / ".reel.sync.txt.HeLd00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto r = render({at("edit.json"), at("take.mp4"), "--out", out}, dir_->path());
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected = others;
    expected.insert({"reel.mp4", "reel.cover.jpg", "reel.sync.txt"});
    EXPECT_EQ(filesIn(out), expected);
}

}  // namespace
}  // namespace tavo::render_test
