// Prints how long the reel's audio chain takes for a 60 s reel: reading the voice clips out of a
// 90 s take, mastering the voice and mixing the preview with a song; against a plain decode of
// the same sound (the whole take and 60 s of the song) measured in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "engine/render/audio.h"
#include "engine/render/movie_writing.h"
#include "engine/render/voice.h"
#include "platform/media/media.h"
#include "support/run_process.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A take of `seconds`: a small picture and speech-like bursts of noise in stereo AAC.
void makeTake(const std::string& path, double seconds) {
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0, 0.2);
    std::vector<float> sound(static_cast<std::size_t>(seconds * 48000) * 2);
    double lp = 0;
    for (std::size_t k = 0; k < sound.size() / 2; ++k) {
        const double t = static_cast<double>(k) / 48000;
        lp += 0.25 * (n(rng) - lp);
        const float v = static_cast<float>((std::fmod(t, 0.9) < 0.6 ? 1.0 : 0.03) * lp);
        sound[2 * k] = sound[2 * k + 1] = v;
    }
    std::vector<std::uint8_t> picture(160 * 96 * 4, 40);
    const int frames = static_cast<int>(seconds * 30);
    tavo::Renderer::Writer::write(
        path, tavo::Renderer::Writer::settings(160, 96, 30),
        [&](std::int64_t k) -> std::optional<tavo::Renderer::Writer::Picture> {
            if (k >= frames) return std::nullopt;
            return tavo::Renderer::Writer::Picture{picture.data(), 160 * 4};
        },
        sound);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    using namespace tavo;
    const fs::path dir = fs::temp_directory_path() / ("tavo-bench-render-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string take = (dir / "take.mp4").string(), song = (dir / "song.wav").string();
    auto made =
        test::runProcess({SAMPLE_SONG_PATH, song, (dir / "song.json").string(), "--bpm", "124", "--seconds", "75"});
    if (made.status != 0) {
        std::fprintf(stderr, "render bench: cannot make the song: %s", made.err.c_str());
        return 1;
    }
    makeTake(take, 90);

    // 22 clips of about 2.7 s, out of take order, a few overlapping their neighbours.
    Edit edit;
    edit.duration = 60;
    edit.fps = 30;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> where(0, 85);
    for (int i = 0; i < 22; ++i) {
        const double at = i * 60.0 / 22, s = where(rng);
        edit.voice.push_back({{s, s + 2.8}, at, 1});
        edit.picture.push_back({{s, s + 2.8}, at, 1});
    }
    const media::MovieInfo info = media::probe(take);
    const Renderer::Timeline timeline(edit, info.duration, info.video.front().minFrameDuration);

    double read = 1e9, master = 1e9, preview = 1e9, total = 1e9, plain = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        const std::vector<float> voice = Renderer::Voice::read(timeline, take);
        const double t1 = since(t0);
        const Renderer::Audio::Mastered m = Renderer::Audio::master(voice);
        const double t2 = since(t0);
        const std::vector<float> mix = Renderer::Audio::preview(m.pcm, song, 5.0, 0.35f, timeline.duration);
        const double t3 = since(t0);
        read = std::min(read, t1);
        master = std::min(master, t2 - t1);
        preview = std::min(preview, t3 - t2);
        total = std::min(total, t3);
        if (!m.lufs || mix.size() != m.pcm.size()) std::fprintf(stderr, "render bench: unexpected result\n");

        t0 = Clock::now();
        const std::vector<float> whole = media::readAudio(take, {48000, 1});
        const std::vector<float> music = media::readAudio(song, {48000, 2}, 5.0, 65.0);
        plain = std::min(plain, since(t0));
        if (whole.empty() || music.empty()) std::fprintf(stderr, "render bench: nothing decoded\n");
    }
    fs::remove_all(dir);
    std::printf(
        "render audio chain, 60 s reel (best of 3): read %.3f s + master %.3f s + preview %.3f s = %.3f s; "
        "%.2fx a plain decode of the take and 60 s of song (%.3f s)\n",
        read, master, preview, total, total / plain, plain);
    return 0;
}
