#include "engine/take/take_analyzer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <mutex>

#include "engine/take/phrases.h"
#include "engine/take/sound_events.h"
#include "engine/take/transcript.h"
#include "platform/text/format.h"

namespace tavo::TakeAnalyzer {
namespace {

using Clock = std::chrono::steady_clock;

std::string line(const char* stage, Clock::time_point since) {
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    return text::format("%s %.2fs", stage, seconds);
}

// Asks the running steps to stop when the scope is left by an exception; declared after the
// futures it guards, so the request comes before their destructors wait for them.
class StopOnUnwind {
public:
    explicit StopOnUnwind(std::stop_source& stop) : stop_(stop), pending_(std::uncaught_exceptions()) {}
    ~StopOnUnwind() {
        if (std::uncaught_exceptions() > pending_) stop_.request_stop();
    }
    StopOnUnwind(const StopOnUnwind&) = delete;
    StopOnUnwind& operator=(const StopOnUnwind&) = delete;

private:
    std::stop_source& stop_;
    int pending_;
};

}  // namespace

std::int64_t sampleCount(double duration) {
    const double samples = std::ceil(duration * hz);
    return samples >= 1 ? static_cast<std::int64_t>(samples) : 1;
}

Steps standardSteps() {
    Steps s;
    s.picture = Picture::scan;
    s.transcribe = [](const Audio& audio, const std::vector<std::string>& vocabulary, std::stop_token stop,
                      std::shared_future<void> scanned) {
        return Transcript::words(audio, vocabulary, stop, std::move(scanned));
    };
    s.sounds = [](const Audio& audio, std::stop_token) { return Sounds::events(audio); };
    return s;
}

TakeMap analyze(const std::filesystem::path& url, const std::vector<std::string>& vocabulary, const Log& log) {
    return analyze(url, vocabulary, log, standardSteps());
}

TakeMap analyze(const std::filesystem::path& url, const std::vector<std::string>& vocabulary, const Log& userLog,
                const Steps& steps) {
    std::mutex logLock;
    const auto log = [&](const std::string& text) {
        if (!userLog) return;
        std::lock_guard guard(logLock);
        userLog(text);
    };
    const std::string path = url.string();

    // The precise probe reads every packet, so a movie cut short fails here instead of giving a
    // take map of half a take.
    const media::MovieInfo info = media::probe(path, true);
    if (info.video.empty()) throw TakeError(path + ": no video track");
    const media::VideoTrack track = info.video.front();
    const double duration = info.duration;
    if (!std::isfinite(duration) || duration < 0) throw TakeError("the movie's duration is unknown");
    const std::int64_t count = sampleCount(duration);
    const double fps = static_cast<double>(static_cast<float>(track.frameRate));

    std::stop_source stop;
    // A step that fails asks the others to stop at once: its error ends the analysis anyway, and
    // a long take would otherwise be transcribed to the end for nothing.
    const auto stopOthersOnFailure = [&stop](auto&& step) {
        try {
            return step();
        } catch (...) {
            stop.request_stop();
            throw;
        }
    };
    // Made ready when the scan ends and its processor is free.
    std::promise<void> scanEnded;
    const std::shared_future<void> scanned = scanEnded.get_future().share();
    // The scan works on the upright picture, the one whose size the take map reports.
    std::future<Picture::Scan> picture =
        std::async(std::launch::async, [&, track, ended = std::move(scanEnded)]() mutable {
            return stopOthersOnFailure([&] {
                const auto started = Clock::now();
                Picture::Scan scan = steps.picture(path, track, fps, count, stop.get_token());
                log(line("picture", started));
                ended.set_value();
                return scan;
            });
        });
    const StopOnUnwind stopPicture(stop);

    std::vector<Word> words;
    std::vector<TakeEvent> sounds;
    std::vector<double> voice(static_cast<std::size_t>(count), 0.0);

    const auto audioStarted = Clock::now();
    const std::optional<Audio> audio = Audio::read(path);
    log(line("audio", audioStarted));
    if (audio) {
        // Both steps read the samples in memory: nothing changes them while they run, and no copy
        // on disk can outlive a killed process.
        std::future<std::vector<Word>> transcription = std::async(std::launch::async, [&] {
            return stopOthersOnFailure([&] {
                const auto started = Clock::now();
                std::vector<Word> found = steps.transcribe(*audio, vocabulary, stop.get_token(), scanned);
                log(line("words", started));
                return found;
            });
        });
        std::future<std::vector<TakeEvent>> classification = std::async(std::launch::async, [&] {
            return stopOthersOnFailure([&] {
                const auto started = Clock::now();
                std::vector<TakeEvent> found = steps.sounds(*audio, stop.get_token());
                log(line("sounds", started));
                return found;
            });
        });
        const StopOnUnwind stopAll(stop);

        voice = audio->loudness(hz, count);
        words = audio->tighten(transcription.get());
        sounds = classification.get();
    }

    Picture::Scan scan = picture.get();
    TakeMap map;
    map.source = path;
    map.duration = duration;
    map.width = std::abs(static_cast<std::int64_t>(track.displayWidth));
    map.height = std::abs(static_cast<std::int64_t>(track.displayHeight));
    map.fps = fps;
    map.phrases = phrases(words, 0.25, 0.6, 6.0);
    map.words = std::move(words);
    map.events = std::move(scan.events);
    map.events.insert(map.events.end(), sounds.begin(), sounds.end());
    std::stable_sort(map.events.begin(), map.events.end(),
                     [](const TakeEvent& a, const TakeEvent& b) { return a.time < b.time; });
    map.hz = hz;
    map.screen = std::move(scan.screen);
    map.voice = std::move(voice);
    map.face = std::move(scan.face);
    map.focus = std::move(scan.focus);
    return map;
}

}  // namespace tavo::TakeAnalyzer
