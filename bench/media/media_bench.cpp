// Decode and encode speed of the media layer on a 10 s 1080x1920 clip, and the time of our
// writer against `ffmpeg -preset veryfast` encoding the same frames with the same settings.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/media/media.h"

// Makes a ten-second clip with ffmpeg, times two decodes of it, then encodes the same 300 frames
// twice: through MovieWriter and through an ffmpeg child reading raw frames from a pipe. Both
// ffmpeg runs go through spawn, whose feed callback supplies the frames one at a time. The clip
// must exist before any reader opens it, and the bank of decoded frames is filled before either
// timed encode, so that neither pays for decoding. All files share one temporary directory,
// removed before the rates are printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tavo::media::Frame;

// Taken from the steady clock, so a change of the system time during a run cannot bend a rate.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs argv (looked up on PATH, no shell); with `feed`, writes what it returns to the child's
// standard input until it returns nothing. Returns the exit status.
int spawn(const std::vector<std::string>& args, const std::function<const std::vector<uint8_t>*()>& feed = {}) {
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the call; the cast is there because
    // posix_spawnp takes non-const char pointers.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // Without this the child would hold the write end of its own input open and never see the
        // end of it.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    pid_t pid = 0;
    // Failure comes back as an error number in the return value, not as -1 with errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    if (feed) {
        // With the child as the only reader, its death makes write fail instead of leaving it
        // blocked on a full pipe.
        close(fds[0]);
        while (const std::vector<uint8_t>* chunk = feed()) {
            const uint8_t* p = chunk->data();
            std::size_t left = chunk->size();
            while (left > 0) {
                // A pipe may take less than was offered: if 65,536 of a frame's 8,294,400 bytes go
                // through, the loop carries on with the remaining 8,228,864.
                ssize_t n = write(fds[1], p, left);
                if (n <= 0) break;
                p += n, left -= static_cast<std::size_t>(n);
            }
        }
        // This is the child's end of input, so it must come before waitpid; otherwise each process
        // would wait for the other.
        close(fds[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as -1, which callers treat like any
    // other nonzero result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    // If ffmpeg quits early, writing to its pipe must return an error rather than kill the bench.
    signal(SIGPIPE, SIG_IGN);
    // These values are repeated as text in the ffmpeg arguments and must change together with
    // them. Thirty BGRA frames already take about 249 MB, hence a small bank that is cycled.
    const int w = 1080, h = 1920, fps = 30, frames = 300, bank = 30;
    const std::int64_t bitRate = 12'000'000;
    const int gop = 60;
    std::string dir = (std::filesystem::temp_directory_path() / "tavo-media-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so dir holds the real name only from here on.
    if (!mkdtemp(dir.data())) return 1;
    const std::string clip = dir + "/clip.mp4";
    // A busy picture (moving test pattern, noise) so that the encoder has real work.
    if (spawn({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=s=1080x1920:r=30:d=10,noise=alls=12:allf=t", "-c:v", "libx264", "-preset", "veryfast", "-b:v",
               "12M", "-pix_fmt", "yuv420p", clip}) != 0) {
        std::fprintf(stderr, "media_bench: cannot make the clip with ffmpeg\n");
        return 1;
    }

    // Decoding: full-size BGRA, and the small gray frames the picture scan asks for.
    double decodeBgra = 0, decodeGray = 0;
    {
        tavo::media::VideoReader reader(clip);
        Frame f;
        int n = 0;
        // Started after the reader is built, so opening the file is not part of the rate.
        auto t0 = Clock::now();
        while (reader.next(f)) ++n;
        decodeBgra = n / since(t0);
    }
    {
        tavo::media::VideoReader reader(clip, {.width = 360, .height = 640, .format = tavo::media::PixelFormat::Gray});
        Frame f;
        int n = 0;
        auto t0 = Clock::now();
        while (reader.next(f)) ++n;
        decodeGray = n / since(t0);
    }

    // The frames to encode: the clip's first second, decoded once and cycled.
    std::vector<std::vector<uint8_t>> pictures;
    {
        tavo::media::VideoReader reader(clip);
        Frame f;
        while (static_cast<int>(pictures.size()) < bank && reader.next(f)) pictures.push_back(f.pixels);
    }

    // The span covers building the writer and finish() as well, to match the ffmpeg figure, which
    // runs from process start to exit.
    auto t0 = Clock::now();
    {
        tavo::media::MovieWriter writer(
            dir + "/ours.mp4",
            {.video = {.width = w, .height = h, .frameRate = fps, .bitRate = bitRate, .keyFrameInterval = gop}});
        // Rows are w * 4 = 4320 bytes apart. Frame 45, for example, is picture 45 % 30 = 15,
        // stamped 45 / 30 = 1.5 s.
        for (int i = 0; i < frames; ++i) writer.appendVideo(pictures[i % bank].data(), w * 4, double(i) / fps);
        writer.finish();
    }
    double ours = since(t0);

    int fed = 0;
    t0 = Clock::now();
    int status =
        spawn({"ffmpeg",
               "-v",
               "error",
               "-y",
               "-f",
               "rawvideo",
               "-pix_fmt",
               "bgra",
               "-s",
               "1080x1920",
               "-r",
               "30",
               "-i",
               "-",
               "-c:v",
               "libx264",
               "-preset",
               "veryfast",
               "-profile:v",
               "high",
               "-b:v",
               "12M",
               "-maxrate",
               "18M",
               "-bufsize",
               "24M",
               "-g",
               "60",
               "-pix_fmt",
               "yuv420p",
               "-color_primaries",
               "bt709",
               "-color_trc",
               "bt709",
               "-colorspace",
               "bt709",
               "-color_range",
               "tv",
               "-movflags",
               "+faststart",
               dir + "/ffmpeg.mp4"},
              [&]() -> const std::vector<uint8_t>* { return fed < frames ? &pictures[fed++ % bank] : nullptr; });
    // spawn returns only after the child has exited, so this includes ffmpeg's startup, the piping
    // and the final rewrite for faststart.
    double theirs = since(t0);
    std::filesystem::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "media_bench: ffmpeg failed\n");
        return 1;
    }

    std::printf("media: decode 1080x1920 BGRA      %7.1f frames/s\n", decodeBgra);
    std::printf("media: decode to 360x640 gray     %7.1f frames/s\n", decodeGray);
    std::printf("media: encode 1080x1920 (writer)  %7.1f frames/s  (%.2f s for %d frames)\n", frames / ours, ours,
                frames);
    std::printf("media: ffmpeg -preset veryfast    %7.1f frames/s  (%.2f s)\n", frames / theirs, theirs);
    // Below 1 the writer is the faster one. The goal is only printed; missing it leaves the exit
    // status at 0.
    std::printf("media: writer / ffmpeg time ratio %7.3f  (goal <= 1.15)\n", ours / theirs);
    return 0;
}
