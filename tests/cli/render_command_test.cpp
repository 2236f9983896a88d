// The `render` subcommand refuses bad names and inputs with one line, before writing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render_media.h"
#include "support/files.h"

namespace tavo::render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The fixture's edit with one value replaced: `from` (its first occurrence) becomes `to`.
fs::path editWith(const fs::path& folder, const std::string& name, const std::string& from, const std::string& to) {
    // The search text has to match the fixture's spelling exactly, spaces included. Only the first
    // match changes: moving 0.2 to 1.7 out to 40 to 41.5 shifts the picture clip, while the voice
    // clip, listed later with the same range, stays put.
    std::string text = test::readFile(folder / "edit.json");
    const auto at = text.find(from);
    // A non-fatal check, because the ASSERT macros need a function that returns void. The
    // condition after it is still needed: replace throws when its position is npos.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path reaches a run.
    std::ofstream(folder / name) << text;
    return folder / name;
}

// Runs the program once per row and expects the same outcome: status 1, one error line, nothing on
// standard output and no output folder. Only the cause varies, and it sits in the options, the
// take or the edit.
TEST_F(RenderCommand, RefusesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> extra;
        fs::path take;
        std::string message;
        // Rows that stop after the message use the fixture's unchanged edit, so the refusal must
        // come from the options or the take.
        fs::path edit = at("edit.json");
    };
    const fs::path d = dir_->path();
    // The editWith calls run while this list is built, so the changed edits exist, each under its
    // own name, before the first run. The limit of 225 adds up: 225 + 22 for
    // ".preview-with-song.mp4" + 1 for a leading dot + 7 for a dot and six characters is 255, the
    // usual file name limit. A songStart of exactly 3 s in a 3 s song already counts as outside.
    const std::vector<Case> cases{
        {{"--name", "../escape"}, at("take.mp4"), "must be a plain file name"},
        {{"--name", "a/b"}, at("take.mp4"), "must be a plain file name"},
        {{"--name", ".."}, at("take.mp4"), "must be a plain file name"},
        {{"--name", ""}, at("take.mp4"), "must be a plain file name"},
        // One byte more than the reel's longest file name and its hidden temporary leave room for.
        {{"--name", std::string(226, 'a')}, at("take.mp4"), "the reel name is 226 bytes long; at most 225 fit"},
        {{"--song", at("silent.mp4")}, at("take.mp4"), "silent.mp4 has no audio"},
        {{"--song", at("missing.wav")}, at("take.mp4"), "missing.wav"},
        {{}, at("sound only.m4a"), "sound only.m4a has no video"},
        {{}, at("missing.mp4"), "missing.mp4"},
        {{"--song", dir_->path().string()}, at("take.mp4"), dir_->path().string() + ": not a regular file (a folder)"},
        {{}, dir_->path(), dir_->path().string() + ": not a regular file (a folder)"},
        // Edits that cannot make a reel from this 2 s take, each naming what is wrong.
        {{},
         at("take.mp4"),
         "the edit is empty: its duration 0 s holds no frame",
         editWith(d, "empty.json", "\"duration\": 1.5", "\"duration\": 0")},
        {{},
         at("take.mp4"),
         "the edit is empty: no picture clip shows any of the take",
         editWith(d, "no picture.json", "\"picture\": [", "\"picture\": [], \"unused\": [")},
        {{},
         at("take.mp4"),
         "the edit's duration 1000000 s is out of range: its render needs about",
         editWith(d, "endless.json", "\"duration\": 1.5", "\"duration\": 1e6")},
        {{},
         at("take.mp4"),
         "the edit's duration -1 s is out of range",
         editWith(d, "negative.json", "\"duration\": 1.5", "\"duration\": -1")},
        {{},
         at("take.mp4"),
         "the edit's fps 1000000000 is out of range (at most 240)",
         editWith(d, "fast.json", "\"fps\": 30", "\"fps\": 1e9")},
        {{},
         at("take.mp4"),
         "the edit's picture clips all start past the take's end at 2.00 s",
         editWith(d, "elsewhere.json", "\"start\": 0.2, \"end\": 1.7", "\"start\": 40, \"end\": 41.5")},
        // A song start past the song's end (the fixture's song lasts 3 s), or past any song's.
        {{"--song", at("song.wav")},
         at("take.mp4"),
         "the edit's songStart 1000 s lies outside song.wav, which lasts 3.00 s",
         editWith(d, "far start.json", "\"songStart\": 0.5", "\"songStart\": 1000")},
        {{"--song", at("song.wav")},
         at("take.mp4"),
         "the edit's songStart 3 s lies outside song.wav, which lasts 3.00 s",
         editWith(d, "late start.json", "\"songStart\": 0.5", "\"songStart\": 3")},
        {{"--song", at("song.wav")},
         at("take.mp4"),
         "the edit's songStart -0.5 s lies outside song.wav, which lasts 3.00 s",
         editWith(d, "early start.json", "\"songStart\": 0.5", "\"songStart\": -0.5")},
        {{},
         at("take.mp4"),
         "the edit's songStart 1e+308 s is out of range (no song lasts 86400 s)",
         editWith(d, "farthest start.json", "\"songStart\": 0.5", "\"songStart\": 1e308")},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A new folder name per row keeps the existence check below independent of the rows before
        // it.
        const fs::path out = at("refused " + std::to_string(i++));
        std::vector<std::string> args{c.edit, c.take, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = render(args, dir_->path());
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        // MatchesRegex must match the whole text, so this proves there is exactly one line; the
        // row's message is then sought inside it.
        EXPECT_THAT(r.err, MatchesRegex("tavocut render: [^\n]*\n"));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(out)) << "nothing is made, not even the folder";
    }
    EXPECT_FALSE(fs::exists(dir_->path().parent_path() / "escape.mp4"));
}

TEST_F(RenderCommand, OutputFolderThatCannotBeMade) {
    // A regular file where a parent folder is needed makes creating the subfolder fail whatever
    // permissions the user has.
    std::ofstream(at("a file")) << "x";
    const auto r = render({at("edit.json"), at("take.mp4"), "--out", at("a file") / "sub"}, dir_->path());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, MatchesRegex("tavocut render: [^\n]*a file/sub[^\n]*\n"));
}

}  // namespace
}  // namespace tavo::render_test
