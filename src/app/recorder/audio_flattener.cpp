/*
 * Mixes a take's sound tracks into one and swaps the result in for the original. Control runs one
 * way: probe the take, decode its tracks, sum them, remux into a temporary movie beside it, probe
 * that movie and compare the two. The rename comes last, so a failure before it leaves the
 * original file in place.
 */
#include "app/recorder/audio_flattener.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/loudness/loudness.h"
#include "platform/media/media.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::app::AudioFlattener {

namespace fs = std::filesystem;

// Needs one channel count per track. Shorter tracks simply stop adding, which leaves silence in
// their place.
std::vector<float> mix(const std::vector<std::vector<float>>& tracks, const std::vector<int>& channels) {
    std::size_t frames = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        frames = std::max(frames, tracks[i].size() / static_cast<std::size_t>(std::max(1, channels[i])));
    std::vector<float> out(frames * 2, 0.0f);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::size_t n = static_cast<std::size_t>(std::max(1, channels[i]));
        const std::vector<float>& t = tracks[i];
        // Whole frames only: five samples of a two-channel track give 5 / 2 = 2 frames and the
        // fifth is dropped. Frame 3 of a mono track adds t[3] to out[6] and out[7].
        for (std::size_t k = 0; k < t.size() / n; ++k) {
            out[2 * k] += t[k * n];
            out[2 * k + 1] += n > 1 ? t[k * n + 1] : t[k * n];
        }
    }
    // Two sources at full level can sum past full scale; the limiter keeps them below it without
    // the clicks of clipping, and leaves a mix that stays below untouched.
    loudness::limit(out, 2);
    return out;
}

namespace {

// Needs at least one video track, since front() on an empty vector is undefined.
double videoSeconds(const media::MovieInfo& info) { return info.video.front().duration; }

// Measures to the latest end, so a track starting at 0.5 s and lasting 10 s counts as 10.5.
double longestSound(const media::MovieInfo& info) {
    double d = 0;
    for (const media::AudioTrack& a : info.audio) d = std::max(d, a.start + a.duration);
    return d;
}

}  // namespace

Result flatten(const fs::path& take) {
    const std::string path = take.string();
    const fs::path temp = take.parent_path() / (".mix-" + TemporaryFile::uuid() + ".mp4");
    try {
        // Read to the end of every packet: a take cut short is not flattened.
        const media::MovieInfo before = media::probe(path, true);
        if (before.video.empty() || before.audio.size() < 2) return Result::untouched;

        std::vector<std::vector<float>> tracks;
        std::vector<int> channels;
        for (std::size_t i = 0; i < before.audio.size(); ++i) {
            // The same count goes to the decoder and to mix(), so the stride there matches the
            // samples.
            const int n = std::clamp(before.audio[i].channels, 1, 2);
            tracks.push_back(media::readAudio(path, {48000, n}, static_cast<int>(i)));
            channels.push_back(n);
        }
        const std::vector<float> sound = mix(tracks, channels);
        // Frees the decoded tracks before the remux; ten minutes of 48 kHz stereo floats take
        // about 230 MB.
        tracks.clear();
        media::remux(path, sound, temp.string(), {2, 192'000});

        const media::MovieInfo after = media::probe(temp.string(), true);
        const double frame = before.video.front().frameDuration > 0 ? before.video.front().frameDuration : 1.0 / 30;
        // The track counts are tested first because the later terms call front() on the new
        // movie's video.
        const bool same = after.video.size() == 1 && after.audio.size() == 1 &&
                          after.video.front().frames == before.video.front().frames &&
                          std::abs(videoSeconds(after) - videoSeconds(before)) <= frame + 1e-6 &&
                          std::abs(longestSound(after) - longestSound(before)) <= frame + 1e-6;
        if (!same) throw FlattenError(path + ": the mixed take does not last as long as the take");
        std::error_code ec;
        fs::rename(temp, take, ec);
        if (ec) throw FlattenError(path + ": cannot replace the take: " + ec.message());
        return Result::flattened;
    } catch (const media::MediaError& e) {
        std::error_code ec;
        // The error code overload keeps a failed cleanup from replacing the error being reported.
        fs::remove(temp, ec);
        throw FlattenError(e.what());
    } catch (...) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
}

}  // namespace tavo::app::AudioFlattener
