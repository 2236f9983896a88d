// The `render` subcommand refuses bad names and inputs with one line, before writing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render_media.h"

namespace tavo::render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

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
}  // namespace tavo::render_test
