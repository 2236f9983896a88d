/*
 * Turns the timeline's voice clips into one interleaved float buffer as long as the reel. `lay`
 * trims the clips to the take's sound and converts them to ticks; `read` fetches that sound as
 * mono, in as few passes as closeness allows, and adds each piece at its reel position. Ticks
 * become sample frames only at the end, so a piece's place does not depend on the pieces before
 * it. Reel time that no piece covers stays silent.
 */
#include "engine/render/voice.h"

#include <algorithm>
#include <cmath>

#include "engine/render/audio.h"
#include "platform/media/media.h"

namespace tavo::Renderer::Voice {

namespace {

// Take ranges closer than this are read in one pass rather than two.
constexpr std::int64_t kJoinTicks = kTicksPerSecond;
// ... as long as one pass holds no more than this much of the take in memory.
constexpr std::int64_t kLongestRead = 120 * kTicksPerSecond;

double secondsOf(std::int64_t t) { return static_cast<double>(t) / kTicksPerSecond; }

// Ticks to 48 kHz frames, to the nearest frame.
std::int64_t framesOfTicks(std::int64_t t) {
    // At 48 kHz a tick is 0.8 of a frame: 5 ticks give 4 frames, and 1 tick rounds up to 1.
    return static_cast<std::int64_t>(nearest(static_cast<double>(t) * Audio::kRate / kTicksPerSecond));
}

}  // namespace

std::vector<Piece> lay(const Timeline& timeline, double audioEnd) {
    std::vector<Piece> pieces;
    for (const Clip& clip : timeline.voice) {
        const double s = std::max(clip.src.start, 0.0);
        // A clip that starts after the sound ends gets `e` below `s`; the negative tick difference
        // then drops it below.
        const double e = std::min(clip.src.end, audioEnd);
        // 10 ms or less of sound is left out; counted in ticks so that 1.0 to 1.01 s is 10 ms too.
        if (ticks(e) - ticks(s) <= 2 * kRampTicks) continue;
        // A clip that does not move forward has no sound to give.
        if (!(clip.speed > 0) || !std::isfinite(clip.speed)) continue;
        Piece p;
        p.at = ticks(clip.at);
        p.srcStart = ticks(s);
        p.srcEnd = ticks(e);
        p.speed = clip.speed;
        p.length = p.srcEnd - p.srcStart;
        // Length on the reel: 2 s of take at speed 2 last 1 s, 60000 ticks. `read` uses the same
        // 0.001 threshold to choose between copying and resampling, so the two must change
        // together.
        if (std::fabs(clip.speed - 1) > 0.001) p.length = ticks((e - s) / clip.speed);
        // Speed can shrink a piece below its two ramps: 30 ms at speed 4 last 7.5 ms, and it plays
        // without fades.
        p.ramps = p.length > 2 * kRampTicks;
        pieces.push_back(p);
    }
    return pieces;
}

std::vector<float> read(const Timeline& timeline, const std::string& take, int channels) {
    const std::size_t total = Audio::framesOf(timeline.duration);
    const std::size_t ch = static_cast<std::size_t>(std::max(channels, 1));
    std::vector<float> out(total * ch, 0.0f);
    if (timeline.voice.empty() || total == 0) return out;
    const media::MovieInfo info = media::probe(take);
    if (info.audio.empty()) return out;
    // The track may start later than 0, so its end is not its duration alone.
    const double audioEnd = info.audio.front().start + info.audio.front().duration;
    const std::vector<Piece> pieces = lay(timeline, audioEnd);
    if (pieces.empty()) return out;

    // Pieces whose take ranges lie close together are read in one pass.
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].srcStart < pieces[b].srcStart; });
    std::vector<float> sound;
    // An end of -1 makes the first piece trigger a read.
    std::int64_t soundStart = 0, soundEnd = -1;
    const double ramp = secondsOf(kRampTicks);
    for (std::size_t idx = 0; idx < order.size(); ++idx) {
        const Piece& p = pieces[order[idx]];
        if (p.srcStart < soundStart || p.srcEnd > soundEnd) {
            std::int64_t end = p.srcEnd;
            // `end` grows with each piece joined: 0-2 s and 2.5-4 s share a pass, while one
            // starting at 6 s waits for the next. A single piece longer than the limit is still
            // read whole.
            for (std::size_t k = idx + 1; k < order.size() && pieces[order[k]].srcStart <= end + kJoinTicks &&
                                          pieces[order[k]].srcEnd - p.srcStart <= kLongestRead;
                 ++k)
                end = std::max(end, pieces[order[k]].srcEnd);
            soundStart = p.srcStart;
            soundEnd = end;
            sound = media::readAudio(take, {Audio::kRate, 1}, secondsOf(soundStart), secondsOf(soundEnd));
        }
        const std::int64_t first = framesOfTicks(p.srcStart - soundStart);
        // The reader may return less than asked; frames from `have` on stay silent instead of
        // reading past the buffer.
        const std::int64_t have = std::min<std::int64_t>(framesOfTicks(p.srcEnd - p.srcStart),
                                                         static_cast<std::int64_t>(sound.size()) - first);
        const std::int64_t count = framesOfTicks(p.length);
        const std::int64_t at = framesOfTicks(p.at);
        const double length = secondsOf(p.length);
        const bool stretched = std::fabs(p.speed - 1) > 0.001;
        for (std::int64_t j = 0; j < count; ++j) {
            const std::int64_t o = at + j;
            // Skipping while `j` still advances keeps a piece that starts before the reel in step
            // with its sound.
            if (o < 0) continue;
            if (o >= static_cast<std::int64_t>(total)) break;
            float v = 0;
            if (!stretched) {
                if (j < have) v = sound[static_cast<std::size_t>(first + j)];
            } else {
                // Played faster or slower by plain resampling.
                const double x = static_cast<double>(j) * p.speed;
                // At speed 1.5, frame 3 falls at 4.5: halfway between samples 4 and 5. The last
                // sample has no successor and is held.
                const std::int64_t k = static_cast<std::int64_t>(x);
                if (k < have) {
                    const float a = sound[static_cast<std::size_t>(first + k)];
                    const float b = k + 1 < have ? sound[static_cast<std::size_t>(first + k + 1)] : a;
                    v = a + static_cast<float>(x - static_cast<double>(k)) * (b - a);
                }
            }
            if (p.ramps) {
                const double t = static_cast<double>(j) / Audio::kRate;
                // The smallest of full level, fade-in and fade-out, so a piece starts from zero
                // and avoids a click at its edges.
                const double gain = std::min({1.0, t / ramp, (length - t) / ramp});
                v *= static_cast<float>(std::max(gain, 0.0));
            }
            // Added, not assigned: overlapping clips sound together, and the sum may pass 1.
            for (std::size_t c = 0; c < ch; ++c) out[static_cast<std::size_t>(o) * ch + c] += v;
        }
    }
    return out;
}

}  // namespace tavo::Renderer::Voice
