// Peak memory (resident set) of the engine's picture roads on two cores: `make`, `render`, `promo`
// and `promo --face natural`, on a 24 s take and on a 5-minute one (the sample take repeated by
// stream copy), with `render` drawing an 18 s reel and a 60 s one. Beside them, in the same run,
// ffmpeg re-encoding the clean movie at the writer's settings (libx264 High, veryfast, 12 Mb/s,
// the same key-frame interval, 2 threads): the encoder's own share of any of these roads. Each
// run is a child process of its own, so its peak is its own. Goal: each road at most 400 MB,
// and the long take or reel within 15 % of the short one. Also `song` on a 1-minute and a
// 10-minute song (the sample song repeated): at most 500 MB, and growing by the analysis
// frames alone, not by the sound.
// usage: tavo-bench-memory [SHORT.mp4 LONG.mp4]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "support/reencode.h"
#include "support/two_cores.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using bench::holdToTwoCores;

struct Use {
    double megabytes = 0, seconds = 0;
};

// Runs argv (from PATH when it has no slash) with its output thrown away; its peak memory.
Use run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " " + args[1] + " failed");
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return {double(use.ru_maxrss) / 1024.0, double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9};
}

std::string repeated(const fs::path& dir, const std::string& sample, double seconds) {
    const fs::path out = dir / ("take-" + std::to_string(int(seconds)) + "s.mp4");
    run({"ffmpeg", "-nostdin", "-y", "-stream_loop", "-1", "-i", sample, "-t", std::to_string(seconds), "-c", "copy",
         out.string()});
    return out.string();
}

std::string repeatedSong(const fs::path& dir, double seconds) {
    const fs::path out = dir / ("song-" + std::to_string(int(seconds)) + "s.wav");
    run({"ffmpeg", "-nostdin", "-y", "-stream_loop", "-1", "-i", SAMPLE_SONG_PATH, "-t", std::to_string(seconds), "-c",
         "copy", out.string()});
    return out.string();
}

// The reel of `edit` played over and over from later and later stretches of the take until it
// lasts `seconds`.
tavo::Edit lengthened(const tavo::Edit& edit, double seconds, double takeStep) {
    tavo::Edit out = edit;
    out.picture.clear(), out.voice.clear(), out.moves.clear(), out.captions.clear(), out.bars.clear(),
        out.beats.clear();
    out.duration = seconds;
    for (int k = 0; k * edit.duration < seconds; ++k) {
        const double at = k * edit.duration, src = k * takeStep;
        auto clips = [&](const std::vector<tavo::Clip>& from, std::vector<tavo::Clip>& to) {
            for (tavo::Clip c : from)
                if (c.at + at < seconds) c.at += at, c.src.start += src, c.src.end += src, to.push_back(c);
        };
        clips(edit.picture, out.picture);
        clips(edit.voice, out.voice);
        for (tavo::Move m : edit.moves)
            if (m.end + at <= seconds) m.start += at, m.end += at, out.moves.push_back(m);
        for (tavo::Caption c : edit.captions)
            if (c.end + at <= seconds) c.start += at, c.end += at, out.captions.push_back(c);
    }
    return out;
}

void show(const char* what, const Use& u) {
    std::printf("  %-34s %6.0f MB  %5.1f s  %s\n", what, u.megabytes, u.seconds,
                u.megabytes <= 400 ? "(goal <= 400 MB: met)" : "(goal <= 400 MB: not met)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int cores = holdToTwoCores();
    std::string dir = (fs::temp_directory_path() / "tavo-bench-memory-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const fs::path d(dir);
    setenv("XDG_CACHE_HOME", (d / "cache").c_str(), 1);
    int status = 0;
    try {
        const std::string shortTake = argc > 2 ? argv[1] : repeated(d, SAMPLE_TAKE_PATH, 24);
        const std::string longTake = argc > 2 ? argv[2] : repeated(d, SAMPLE_TAKE_PATH, 300);
        const std::string song = SAMPLE_SONG_PATH;
        const std::string cut = TAVOCUT_PATH;
        // The sample's face, where the finish looks for it.
        const std::string camera = "0.4444,0.6875,0.5185,0.2917";
        std::printf("peak memory on %d cores\n", cores);

        const Use makeShort = run({cut, "make", shortTake, song, "--out", (d / "make-short").string()});
        const Use makeLong = run({cut, "make", longTake, song, "--out", (d / "make-long").string()});
        const fs::path edit = d / "make-short" / "edit.json";
        const tavo::Edit reel = tavo::json::read<tavo::Edit>(edit);
        tavo::json::write(lengthened(reel, 60, 60), d / "edit-60.json");
        const Use renderShort = run({cut, "render", edit.string(), shortTake, "--out", (d / "render-short").string()});
        const Use renderLong =
            run({cut, "render", (d / "edit-60.json").string(), longTake, "--out", (d / "render-long").string()});
        const Use encoder = run(
            bench::reencodeAtWriterSettings((d / "render-short" / "reel.mp4").string(), (d / "ffmpeg.mp4").string()));
        auto promo = [&](const std::string& take, const std::string& name, bool face) {
            std::vector<std::string> a = {cut,       "promo", take, "--out", (d / name / "promo.mp4").string(),
                                          "--brain", "device"};
            if (face) a.insert(a.end(), {"--face", "natural", "--camera", camera});
            return run(a);
        };
        const Use promoShort = promo(shortTake, "promo-short", false);
        const Use promoLong = promo(longTake, "promo-long", false);
        const Use faceShort = promo(shortTake, "face-short", true);
        const Use faceLong = promo(longTake, "face-long", true);

        const Use songShort = run({cut, "song", repeatedSong(d, 60), "--out", (d / "song-short.json").string()});
        const Use songLong = run({cut, "song", repeatedSong(d, 600), "--out", (d / "song-long.json").string()});

        std::printf("reference: ffmpeg re-encoding the 18 s clean movie  %6.0f MB  %5.1f s\n", encoder.megabytes,
                    encoder.seconds);
        show("make, 24 s take", makeShort);
        show("make, 5 min take", makeLong);
        show("render, 18 s reel of the 24 s take", renderShort);
        show("render, 60 s reel of the 5 min take", renderLong);
        show("promo, 24 s take", promoShort);
        show("promo, 5 min take", promoLong);
        show("promo --face natural, 24 s take", faceShort);
        show("promo --face natural, 5 min take", faceLong);
        std::printf("  %-34s %6.0f MB  %5.1f s\n", "song, 1 min song", songShort.megabytes, songShort.seconds);
        std::printf("  %-34s %6.0f MB  %5.1f s  %s\n", "song, 10 min song", songLong.megabytes, songLong.seconds,
                    songLong.megabytes <= 500 ? "(goal <= 500 MB: met)" : "(goal <= 500 MB: not met)");
        std::printf("  %-12s 10 min against 1 min: %+5.1f MB, %.1f MB a minute of song\n", "song",
                    songLong.megabytes - songShort.megabytes, (songLong.megabytes - songShort.megabytes) / 9);
        auto growth = [](const char* what, const Use& a, const Use& b) {
            std::printf("  %-12s long against short: %+5.1f %% (goal <= +15 %%)\n", what,
                        100 * (b.megabytes / a.megabytes - 1));
        };
        growth("make", makeShort, makeLong);
        growth("render", renderShort, renderLong);
        growth("promo", promoShort, promoLong);
        growth("promo face", faceShort, faceLong);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-memory: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(d);
    return status;
}
