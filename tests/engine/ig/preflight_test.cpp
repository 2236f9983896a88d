/*
 * Checks the findings Preflight reports for a reel: their level, wording and order. Inputs that
 * stop the checks early, such as a hosted address or a file that is no movie, are tested first and
 * need no real video. PreflightMovies then makes small movies, most of them with ffmpeg, once for
 * the whole suite, and its check helper runs Preflight on one of them by name. The tests share
 * these movies and must not change them, and a failed setup is kept in a string that fails each of
 * its tests with the reason.
 */
#include "engine/ig/preflight.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Level = IGCheck::Level;
using test::TempFolder;

std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Keeps the order of the findings, which some tests index by position.
std::vector<std::string> messagesAt(const std::vector<IGCheck>& checks, Level level) {
    std::vector<std::string> out;
    for (const auto& c : checks)
        if (c.level == level) out.push_back(c.message);
    return out;
}

// Goes into failure messages, so a failed comparison shows all that was found.
std::string listed(const std::vector<IGCheck>& checks) {
    std::string out;
    for (const auto& c : checks) out += "\n  " + c.description();
    return out;
}

// Compares whole findings, not parts of the text.
bool contains(const std::vector<IGCheck>& checks, const IGCheck& wanted) {
    return std::find(checks.begin(), checks.end(), wanted) != checks.end();
}

TEST(IGCheck, LevelsAndText) {
    EXPECT_EQ(IGCheck(Level::ok, "fine").description(), "\u2713 fine");
    EXPECT_EQ(IGCheck(Level::warning, "hm").description(), "! hm");
    EXPECT_EQ(IGCheck(Level::error, "no").description(), "\u2717 no");
    // name and levelNamed have to undo each other. Letter case counts, so "Error" finds nothing.
    for (Level level : {Level::ok, Level::warning, Level::error}) EXPECT_EQ(levelNamed(name(level)), level);
    EXPECT_EQ(levelNamed("Error"), std::nullopt);
    // Levels can be compared, with ok lowest and error highest.
    EXPECT_LT(Level::ok, Level::warning);
    EXPECT_LT(Level::warning, Level::error);
}

// The caption and volume checks come first and hold for a hosted video, which ends the checks.
TEST(Preflight, CaptionAndVolumeLimits) {
    const std::string hosted = "https://cdn.example.com/reel.mp4";
    // Builds the one caption finding, which gives all three counts even if just one is over its
    // limit.
    const auto over = [](int characters, int hashtags, int mentions) {
        return IGCheck(Level::error, "caption over Instagram's limits: " + std::to_string(characters) +
                                         "/2200 characters, " + std::to_string(hashtags) + "/30 hashtags, " +
                                         std::to_string(mentions) + "/20 mentions");
    };
    const std::string tags30 = repeat("#t ", 29) + "#t";      // 89 characters
    const std::string mentions20 = repeat("@m ", 19) + "@m";  // 59 characters
    struct Case {
        std::string caption;
        std::int64_t music, voice;
        std::vector<IGCheck> before;  // the findings ahead of the hosted-video one
    };
    // Rows at exactly 2200 characters, 30 hashtags or 20 mentions give no finding, and one more
    // does. The mixed row adds up to 89 + 1 + 59 + 1 + 2050 = 2200 and meets all three limits at
    // once. Tabs, line breaks and the wide blank U+2003 part words as a plain blank does. Both
    // volumes out of range still make a single finding, and a caption finding comes before it.
    const std::vector<Case> cases{
        {"", 0, 100, {}},
        {repeat("a", 2200), 30, 100, {}},
        {repeat("a", 2201), 30, 100, {over(2201, 0, 0)}},
        // Graphemes are counted: an emoji with a skin tone and a flag are one character each.
        {repeat("\U0001F44D\U0001F3FD", 2200), 30, 100, {}},
        {repeat("\U0001F1EB\U0001F1F7", 2201), 30, 100, {over(2201, 0, 0)}},
        {tags30 + " " + mentions20 + " " + repeat("x", 2200 - 89 - 1 - 59 - 1), 30, 100, {}},
        {tags30 + " #t", 30, 100, {over(92, 31, 0)}},
        {mentions20 + "\n@m", 30, 100, {over(62, 0, 21)}},
        // A word counts once however many marks it holds; a mark inside a word starts nothing.
        {repeat("##tag\t", 30) + "a#b c@d @@x", 30, 100, {}},
        {repeat("##tag\u2003", 31), 30, 100, {over(186, 31, 0)}},
        {"", 101, 100, {IGCheck(Level::error, "volumes run 0...100")}},
        {"", 101, -1, {IGCheck(Level::error, "volumes run 0...100")}},
        {"", 0, -1, {IGCheck(Level::error, "volumes run 0...100")}},
        {repeat("@a ", 21), -5, 0, {over(63, 0, 21), IGCheck(Level::error, "volumes run 0...100")}},
    };
    for (const Case& c : cases) {
        IGReel reel{hosted, std::nullopt, c.caption, c.music, c.voice};
        std::vector<IGCheck> expected = c.before;
        // Comparing the whole list also shows that this finding is the last and that a hosted
        // video gets no file checks.
        expected.emplace_back(Level::ok, "hosted video: Instagram fetches " + hosted + " itself");
        EXPECT_EQ(Preflight::check(reel), expected) << c.caption.substr(0, 40) << listed(Preflight::check(reel));
    }
}

TEST(Preflight, FilesThatCannotBeMovies) {
    TempFolder dir;
    std::ofstream(dir / "empty.mp4").close();
    std::ofstream(dir / "notes.mp4") << "not a movie at all\n";
    // Sparse files: the size is checked before anything is read.
    for (auto [name, size] : {std::pair{"300.mp4", 300'000'000}, std::pair{"300+1.mp4", 300'000'001}}) {
        std::ofstream(dir / name).close();
        fs::resize_file(dir / name, size);
    }
    struct Case {
        std::string video;
        std::vector<IGCheck> checks;
    };
    const std::string missing = (dir / "missing.mp4").string();
    // An empty file is reported like an absent one. A file over the size limit gets that finding
    // and is still examined as a movie, and a preview name is refused even where no such file
    // exists.
    const std::vector<Case> cases{
        {missing, {{Level::error, "can't read " + missing}}},
        {"file://" + missing, {{Level::error, "can't read " + missing}}},
        {(dir / "empty.mp4").string(), {{Level::error, "can't read " + (dir / "empty.mp4").string()}}},
        {(dir / "notes.mp4").string(), {{Level::error, "not a playable movie"}}},
        {(dir / "300.mp4").string(), {{Level::error, "not a playable movie"}}},
        {(dir / "300+1.mp4").string(),
         {{Level::error, "300 MB is over the 300 MB limit"}, {Level::error, "not a playable movie"}}},
        {"file:///nowhere/reel.preview-with-song.mp4",
         {{Level::error,
           "reel.preview-with-song.mp4 has the song baked in. It stays on this computer; post the "
           "clean export and let Instagram add the song."},
          {Level::error, "can't read /nowhere/reel.preview-with-song.mp4"}}},
    };
    for (const Case& c : cases) {
        // The other fields keep their defaults, which must raise no findings of their own.
        const auto checks = Preflight::check(IGReel{c.video});
        EXPECT_EQ(checks, c.checks) << c.video << listed(checks);
    }
}

TEST(Preflight, MovieFilesOfFileURLsAndPaths) {
    // File URLs lose the scheme and host and are percent-decoded, with hex digits in either letter
    // case: %2F becomes a real slash. A percent sign without two hex digits stays as it is, so
    // 100%25%zz%4 reads 100%%zz%4. Plain paths, relative ones too, pass unchanged, and a web
    // address has no file.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/tmp/take one.mp4", "/tmp/take one.mp4"},
        {"clips/reel.mp4", "clips/reel.mp4"},
        {"file:///tmp/take%20one%e2%99%aa.mp4", "/tmp/take one\u266a.mp4"},
        {"file://localhost/tmp/a%2Fb.mp4", "/tmp/a/b.mp4"},
        {"file:///tmp/100%25%zz%4.mp4", "/tmp/100%%zz%4.mp4"},
        {"https://cdn.example.com/a%20b.mp4", std::nullopt},
    };
    for (const auto& [video, file] : cases) {
        const auto found = Preflight::movieFile(video);
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, file) << video;
    }
}

// Movies made with ffmpeg, one per limit, and the movie writer's own clean export.
class PreflightMovies : public testing::Test {
protected:
    // Runs once before the suite's tests. Trouble is gathered in failures rather than asserted
    // here, so that SetUp can report the whole reason for each test.
    static void SetUpTestSuite() {
        dir = std::make_unique<TempFolder>();
        // Two ffmpeg runs, side by side, each writing many small movies from a few generated
        // sources: starting ffmpeg costs more than encoding these.
        const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
        const std::string aac = "-c:a aac -b:a 128k";
        const std::string fast = "-movflags +faststart";
        // The position in this list is the input number that -map uses, so a source must keep its
        // place.
        const std::vector<std::string> sources{
            "-f lavfi -i color=c=gray:s=144x256:r=30:d=3.2",  // 0: 9:16 picture
            "-f lavfi -i sine=f=440:r=48000:d=3.2",           // 1
            "-f lavfi -i sine=f=440:r=96000:d=3.2",           // 2
            "-f lavfi -i sine=f=440:r=44100:d=3.2",           // 3
        };
        // Pairs of a file name and the ffmpeg options that go ahead of it. Some rates are
        // fractions, such as 2299/100, to land just outside a limit. header-last.mp4 is the one
        // output in this list without faststart, which leaves its header behind the media.
        const std::vector<std::pair<std::string, std::string>> first{
            {"ok30.mp4", "-map 0:v -map 1:a " + h264 + " " + aac + " -ac 2 " + fast},
            {"ok60.mp4", "-map 0:v -map 1:a -r 60 " + h264 + " " + aac + " -ac 2 " + fast},
            {"short.mp4", "-map 0:v -t 2 " + h264 + " " + fast},
            {"fps22.99.mp4", "-map 0:v -r 2299/100 " + h264 + " " + fast},
            {"fps23.mp4", "-map 0:v -r 23 " + h264 + " " + fast},
            {"fps60.5.mp4", "-map 0:v -r 121/2 " + h264 + " " + fast},
            {"fps60.51.mp4", "-map 0:v -r 6051/100 " + h264 + " " + fast},
            {"header-last.mp4", "-map 0:v " + h264},
            {"hires.mp4", "-map 0:v -map 2:a " + h264 + " " + aac + " -ac 6 " + fast},
            {"loud.mp4", "-map 0:v -map 3:a " + h264 + " -c:a aac -b:a 192k -ac 2 " + fast},
            {"two-songs.mp4", "-map 0:v -map 1:a -map 1:a " + h264 + " " + aac + " " + fast},
        };
        // Some of these map inputs 4 to 6, so their command has to be given both source lists, in
        // order.
        const std::vector<std::pair<std::string, std::string>> second{
            {"hevc.mp4",
             "-map 0:v -c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1 "
             "-pix_fmt yuv420p " +
                 fast},
            {"mpeg4.mov", "-map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le"},
            {"long.mp4", "-map 4:v " + h264 + " " + fast},
            {"wide.mp4", "-map 5:v " + h264 + " " + fast},
            {"heavy.mp4", "-map 6:v " + h264 + " -qp 0 " + fast},
        };
        const std::vector<std::string> moreSources{
            "-f lavfi -i color=c=gray:s=144x256:r=1:d=901",                       // 4: long, cheap
            "-f lavfi -i color=c=gray:s=3840x2160:r=1:d=3",                       // 5: 4K wide
            "-f lavfi -i color=c=gray:s=360x640:r=30:d=1,noise=alls=100:allf=t",  // 6: costly to compress
        };
        // Starts one ffmpeg process in the background for a group of outputs. The future yields an
        // empty text on success and the reason otherwise.
        const auto command = [&](std::vector<std::string> inputs,
                                 const std::vector<std::pair<std::string, std::string>>& outputs) {
            std::vector<std::string> argv{"/usr/bin/ffmpeg", "-v", "error", "-y", "-threads", "1"};
            // Splits at blanks and skips repeated ones. No quoting is understood, so an option
            // can't contain a blank. For the last word find gives npos, min turns it into the
            // text's length, and the next start lies beyond the end, which stops the loop.
            const auto words = [&](const std::string& text) {
                for (std::size_t from = 0; from < text.size();) {
                    const std::size_t blank = std::min(text.find(' ', from), text.size());
                    if (blank > from) argv.push_back(text.substr(from, blank - from));
                    from = blank + 1;
                }
            };
            for (const auto& input : inputs) words(input);
            for (const auto& [name, options] : outputs) {
                words(options);
                // The path is added unsplit, so a folder name with a blank stays one argument.
                argv.push_back((*dir / name).string());
            }
            // argv is copied into the task because the local one is gone when this function
            // returns, while the process may still be running.
            return std::async(std::launch::async, [argv] {
                const auto r = test::runProcess(argv);
                return r.status == 0 ? std::string() : "ffmpeg failed: " + r.err;
            });
        };
        std::vector<std::string> all = sources;
        all.insert(all.end(), moreSources.begin(), moreSources.end());
        // The futures need names: a discarded one from std::async would wait in its destructor and
        // make the two runs take turns.
        auto one = command(sources, first);
        auto two = command(all, second);
        // The clean export is written on this thread while ffmpeg works. An exception is turned
        // into text so that the two runs are still collected below.
        try {
            writeClean((*dir / "clean.mp4").string());
        } catch (const std::exception& e) {
            failures += e.what();
        }
        // get waits for each run, so after this line ffmpeg is done with its movies.
        failures += one.get() + two.get();
        // The copy needs the finished ok30.mp4. The same content under a preview name means that a
        // difference in findings comes from the name.
        if (failures.empty()) fs::copy_file(*dir / "ok30.mp4", *dir / "reel.preview-with-song.mp4");
    }
    static void TearDownTestSuite() { dir.reset(); }

    // A clean export as the renderer writes it: 1080×1920 H.264 High at 30 fps with stereo AAC.
    static void writeClean(const std::string& path) {
        media::WriterSettings settings;
        // Adds one audio track with default settings.
        settings.audio.push_back({});
        media::MovieWriter writer(path, settings);
        // Four bytes per pixel. The loop below sets the first two to 90 and the fourth to 255 and
        // leaves the third at 0.
        std::vector<std::uint8_t> picture(1080 * 1920 * 4, 0);
        for (std::size_t i = 0; i < picture.size(); i += 4) picture[i] = picture[i + 1] = 90, picture[i + 3] = 255;
        // 48000 frames a second for 3.5 s with two samples each make 336,000 floats. The 7 / 2
        // must not be put in brackets, since integer division would make it 3.
        std::vector<float> sound(48000 * 7 / 2 * 2);
        // Left and right alternate, and i / 2 gives both the same frame number, so both carry the
        // same 440 Hz tone.
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i / 2) / 48000));
        // The count passed is in frames, half the number of floats.
        writer.appendAudio(0, sound.data(), sound.size() / 2);
        // 105 pictures at 30 a second last 3.5 s, as long as the sound.
        for (int n = 0; n < 105; ++n) writer.appendVideo(picture.data(), 1080 * 4, n / 30.0);
        writer.finish();
    }

    // A fatal failure here skips the test's body, so no test looks for movies that weren't made.
    void SetUp() override { ASSERT_TRUE(failures.empty()) << failures; }

    // The volumes lie within 0 to 100 and the caption keeps its default, so the findings come from
    // the file and the cover offset.
    static std::vector<IGCheck> check(const std::string& name, std::optional<std::int64_t> coverMs = {}) {
        IGReel reel{(*dir / name).string()};
        reel.musicVolume = 30;
        reel.voiceVolume = 100;
        reel.coverOffsetMs = coverMs;
        return Preflight::check(reel);
    }

    // Shared by the suite's tests: made in SetUpTestSuite and released in TearDownTestSuite rather
    // than at program exit.
    static std::unique_ptr<TempFolder> dir;
    static std::string failures;
};

std::unique_ptr<TempFolder> PreflightMovies::dir;
std::string PreflightMovies::failures;

// The 45 ms at the end follow from two frames at 30 fps, 66.7 ms, less 1024 samples of priming at
// 48 kHz, 21.3 ms. Without the edit lists the sound would be ahead of the picture by that
// difference.
TEST_F(PreflightMovies, TheRenderersCleanExportPasses) {
    const auto checks = check("clean.mp4");
    EXPECT_TRUE(messagesAt(checks, Level::error).empty()) << listed(checks);
    // The first three findings are read by index below, so a shorter list has to stop the test.
    ASSERT_GE(checks.size(), 3u) << listed(checks);
    EXPECT_EQ(checks[0].level, Level::ok);
    // rfind with position 0 can match just at the start, so this tests what the message begins
    // with. The bit rate that follows depends on the encoder and is left open.
    EXPECT_EQ(checks[0].message.rfind("H.264 1080\u00D71920, 30 fps, ", 0), 0u) << listed(checks);
    EXPECT_NE(checks[0].message.find(" Mbps, 3.5 s, "), std::string::npos) << listed(checks);
    EXPECT_EQ(checks[1].level, Level::ok);
    EXPECT_EQ(checks[1].message.rfind("AAC stereo 48 kHz, 12", 0), 0u) << listed(checks);
    // The writer's B-frames delay the picture by two frames against the sound's priming.
    EXPECT_EQ(checks[2], IGCheck(Level::warning,
                                 "edit lists present (Instagram's spec says none): if they were ignored, the "
                                 "sound would land 45 ms early"));
}

// Each limit, on a movie that breaks it (or just keeps it): the finding it must yield, or the
// message start that must not appear.
TEST_F(PreflightMovies, EachLimitOnItsOwnMovie) {
    struct Case {
        std::string movie;
        std::vector<IGCheck> present;
        std::vector<std::string> absent;  // starts of errors and warnings that must not appear
    };
    const std::string headerLast =
        "the movie header sits after the media; Instagram wants it first (export with -movflags +faststart)";
    // Rows state just the findings of interest, and a movie may have others. The frame rate may
    // exceed 60 by half a frame: 60.5 is accepted and 60.51 isn't, while 22.99 is already too low.
    // A movie can appear in two rows, as ok30.mp4 does, once for its length and once for its sound
    // and header.
    const std::vector<Case> cases{
        {"short.mp4", {{Level::error, "2.0 s is outside Instagram's 3 s to 15 min"}}, {}},
        {"long.mp4", {{Level::error, "901.0 s is outside Instagram's 3 s to 15 min"}}, {}},
        {"ok30.mp4", {}, {"3.2 s", "cover offset"}},
        {"wide.mp4",
         {{Level::error, "3840 px wide: Instagram's maximum is 1920"},
          {Level::warning, "3840\u00D72160 isn't 9:16; Instagram will crop or letterbox"}},
         {}},
        {"fps22.99.mp4", {{Level::error, "22.99 fps: Instagram takes 23 to 60"}}, {}},
        {"fps23.mp4", {}, {"23.00 fps"}},
        {"fps60.5.mp4", {}, {"60.50 fps"}},
        {"fps60.51.mp4", {{Level::error, "60.51 fps: Instagram takes 23 to 60"}}, {}},
        {"header-last.mp4", {{Level::error, headerLast}}, {}},
        {"ok30.mp4", {{Level::ok, "AAC stereo 48 kHz, 127 kbps"}}, {"the movie header", "video codec", "audio"}},
        {"hevc.mp4", {}, {"video codec"}},
        {"mpeg4.mov",
         {{Level::error, "video codec mp4v: Instagram takes H.264 or HEVC"},
          {Level::error, "audio codec lpcm: Instagram takes AAC"}},
         {"AAC"}},
        {"fps23.mp4", {{Level::ok, "no audio track: the song will be the only sound"}}, {"audio"}},
        {"hires.mp4",
         {{Level::error, "audio at 96000 Hz: Instagram's maximum is 48 kHz"},
          {Level::error, "6 audio channels: Instagram takes mono or stereo"}},
         {"audio codec"}},
        {"two-songs.mp4",
         {{Level::error, "2 audio tracks: the clean export carries the take's sound only. Is a song muxed in?"}},
         {}},
        {"reel.preview-with-song.mp4",
         {{Level::error,
           "reel.preview-with-song.mp4 has the song baked in. It stays on this computer; post the "
           "clean export and let Instagram add the song."}},
         {}},
    };
    for (const Case& c : cases) {
        const auto checks = check(c.movie);
        for (const IGCheck& wanted : c.present)
            EXPECT_TRUE(contains(checks, wanted)) << c.movie << " lacks " << wanted.description() << listed(checks);
        // Findings at level ok are passed over, because a summary line may begin with the same
        // words as an unwanted warning.
        for (const auto& start : c.absent)
            for (const IGCheck& found : checks)
                if (found.level != Level::ok) {
                    EXPECT_NE(found.message.rfind(start, 0), 0u) << c.movie << listed(checks);
                }
    }
    // The preview's other findings are those of the movie it copies.
    auto preview = check("reel.preview-with-song.mp4");
    // The finding about the name comes first, and what remains has to equal the list for ok30.mp4
    // in order and wording.
    preview.erase(preview.begin());
    EXPECT_EQ(preview, check("ok30.mp4"));
}

TEST_F(PreflightMovies, SummaryLinesAndRates) {
    const auto hevc = check("hevc.mp4");
    // at throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(hevc.at(0).level, Level::ok);
    // The flat grey picture compresses to almost nothing, hence 0.0 Mbps and 0.0 MB.
    EXPECT_EQ(hevc.at(0).message.rfind("HEVC 144\u00D7256, 30 fps, 0.0 Mbps, 3.2 s, 0.0 MB", 0), 0u) << listed(hevc);

    // Lossless noise: far above the video rate limit (the movie is also too short).
    const auto heavy = check("heavy.mp4");
    const auto errors = messagesAt(heavy, Level::error);
    // The length error comes first and the rate error second, which is why errors[1] is examined
    // below.
    ASSERT_EQ(errors.size(), 2u) << listed(heavy);
    EXPECT_EQ(errors[1].rfind("video at ", 0), 0u);
    EXPECT_NE(errors[1].find(" Mbps: Instagram's maximum is 25"), std::string::npos);
    // "video at " is 9 characters long, so stoi starts at the number and stops where its digits
    // end.
    EXPECT_GT(std::stoi(errors[1].substr(9)), 25);

    const auto loud = check("loud.mp4");
    const auto warnings = messagesAt(loud, Level::warning);
    // A single warning shows too that the edit lists stay at level ok here: 1024 samples at 44.1
    // kHz are 23 ms, less than a frame of 33 ms.
    ASSERT_EQ(warnings.size(), 1u) << listed(loud);
    // 44100 Hz is printed as 44 kHz. The encoder was asked for 192 kbps but needn't hit it
    // exactly, so just the first two digits are matched.
    EXPECT_EQ(warnings[0].rfind("AAC stereo 44 kHz, 19", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(" kbps: Instagram's spec says 128"), std::string::npos) << warnings[0];
}

TEST_F(PreflightMovies, CoverOffsetMustFallInsideTheMovie) {
    // ok30.mp4 lasts 3.2 s.
    EXPECT_FALSE(contains(check("ok30.mp4", 0), {Level::error, "cover offset 0 ms is outside the video"}));
    // The movie is 3200 ms long and offsets count from 0, so 3199 is the last one inside and 3200
    // is already out.
    EXPECT_FALSE(contains(check("ok30.mp4", 3199), {Level::error, "cover offset 3199 ms is outside the video"}));
    EXPECT_TRUE(contains(check("ok30.mp4", 3200), {Level::error, "cover offset 3200 ms is outside the video"}));
    EXPECT_TRUE(contains(check("ok30.mp4", -1), {Level::error, "cover offset -1 ms is outside the video"}));
}

// ffmpeg delays AAC by its 1024 samples of priming through an edit list, so the sound would land
// 21 ms late if the edit lists were ignored: within a frame at 30 fps, not at 60.
TEST_F(PreflightMovies, EditListGapAgainstTheFrameTime) {
    const std::string text =
        "edit lists present (Instagram's spec says none): if they were ignored, the sound would land 21 ms late";
    // The gap is 1024 / 48000 = 21.3 ms, against 33.3 ms for a frame at 30 fps and 16.7 ms at 60,
    // so the same text changes its level.
    EXPECT_TRUE(contains(check("ok30.mp4"), {Level::ok, text})) << listed(check("ok30.mp4"));
    EXPECT_TRUE(contains(check("ok60.mp4"), {Level::warning, text})) << listed(check("ok60.mp4"));
}

}  // namespace
}  // namespace tavo
