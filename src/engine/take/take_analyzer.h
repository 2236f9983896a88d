// The take analysis: a take movie in, its take map out (timed words and phrases, sound and
// picture events, 10 Hz series of screen activity, voice level, face presence and focus).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "engine/take/picture_scan.h"
#include "engine/take/take_audio.h"
#include "engine/take/take_error.h"
#include "platform/media/media.h"

namespace tavo {

namespace TakeAnalyzer {

// `hz`, the samples per second of every series of a take map, is declared with the screen series
// (screen_activity.h), which are read at that rate too.

// Receives one progress line ("audio 0.12s"); may be called from several threads at once.
using Log = std::function<void(const std::string&)>;

// The number of 10 Hz samples of a take lasting `duration` seconds: max(1, ⌈duration × 10⌉).
std::int64_t sampleCount(double duration);

// The independent steps of the analysis, which tests replace by fakes. The transcription's
// `scanned` is ready once the picture scan has ended, so that it may take over the processor the
// scan used (a scan that fails stops the transcription instead).
struct Steps {
    std::function<Picture::Scan(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count,
                                std::stop_token stop)>
        picture;
    std::function<std::vector<Word>(const Audio& audio, const std::vector<std::string>& vocabulary,
                                    std::stop_token stop, std::shared_future<void> scanned)>
        transcribe;
    std::function<std::vector<TakeEvent>(const Audio& audio, std::stop_token stop)> sounds;
};
Steps standardSteps();

// Analyses the take movie at `url`. The picture scan runs beside the audio reading, then the
// transcription and the sound classification run side by side on the take's sound, held in memory
// (no file of it is ever written, so nothing is left behind when the process is killed). `log`
// (may be empty) receives "audio", "picture", "words" and "sounds" lines with each stage's
// seconds. Any failure asks every other step to stop, waits for them and is thrown on: TakeError
// "PATH: no video track", media::MediaError, SpeechError, SoundError.
TakeMap analyze(const std::filesystem::path& url, const std::vector<std::string>& vocabulary, const Log& log = {});
TakeMap analyze(const std::filesystem::path& url, const std::vector<std::string>& vocabulary, const Log& log,
                const Steps& steps);

}  // namespace TakeAnalyzer
}  // namespace tavo
