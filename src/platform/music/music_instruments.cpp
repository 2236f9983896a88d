/*
 * Turns the song's power spectrum into drum, bass and vocal activity curves from 0 to 1, one value
 * every 0.1 s. One pass over frames and bands splits the power into three per-frame sums and a
 * total, using the harmonic share and the band's centre frequency. The sums are then averaged into
 * slots and rated in decibels against one loud level taken from the total, so the three curves can
 * be compared.
 */
#include "platform/music/music_instruments.h"

#include <algorithm>
#include <cmath>

namespace tavo::MusicAnalyzer::detail {
namespace {

constexpr double kSlot = 0.1;  // instrument activity step
constexpr double kBassTopHz = 250;
constexpr double kVoiceLowHz = 300, kVoiceHighHz = 3400;

}  // namespace

InstrumentActivity instruments(const Spectrum& s, const Separation& parts, double duration) {
    const int frames = s.frames, bands = s.bands.count;
    std::vector<double> drum(static_cast<std::size_t>(frames)), bass(drum.size()), voice(drum.size()),
        total(drum.size());
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b) {
            // Power and harmonic share are both read at this index, so they must share the layout:
            // frame by frame, bands side by side.
            std::size_t c = static_cast<std::size_t>(f) * bands + b;
            double e = s.power[c];
            double mh = parts.harmonicShare[c];
            double hz = s.bands.centreHz[b];
            total[f] += e;
            drum[f] += (1 - mh) * e;
            // Harmonic power from 250 up to 300 Hz, or from 3400 Hz up, counts only in the total.
            if (hz < kBassTopHz) bass[f] += mh * e;
            if (hz >= kVoiceLowHz && hz < kVoiceHighHz) voice[f] += mh * e;
        }

    // Means over 0.1 s slots centred on their stamps.
    const int slots = static_cast<int>(std::floor(duration / kSlot + 1e-9)) + 1;
    // The 1e-9 in the slot count guards against rounding: 0.3 / 0.1 comes out just under 3, yet
    // must give four slots, 0 to 0.3 s.
    auto slotted = [&](const std::vector<double>& v) {
        std::vector<double> out(static_cast<std::size_t>(slots), 0.0);
        for (int k = 0; k < slots; ++k) {
            int a = std::max(0, static_cast<int>(std::lround((k * kSlot - kSlot / 2) * kFps)));
            int b = std::min(frames, static_cast<int>(std::lround((k * kSlot + kSlot / 2) * kFps)));
            double sum = 0;
            for (int f = a; f < b; ++f) sum += v[f];
            // Dividing by the frames really present keeps the first slot, cut in half at time 0,
            // at its true level; a slot past the last frame gets 0.
            out[k] = b > a ? sum / (b - a) : 0;
        }
        return out;
    };
    auto totalSlots = slotted(total);
    // Silent slots are left out, so long pauses don't lower the loud level.
    std::vector<double> totalDb;
    for (double v : totalSlots)
        if (v > 0) totalDb.push_back(toDb(v));
    // The song's own loud level: its loudest 5 % of slots. Activity is the part's level against
    // it, so a song without bass gets little bass however its low band is scaled.
    const double loud = percentile(totalDb, 0.95);
    constexpr double kRangeDb = 30;
    auto activity = [&](const std::vector<double>& v) {
        auto sl = slotted(v);
        std::vector<TimedValue> out;
        out.reserve(sl.size());
        for (int k = 0; k < slots; ++k) {
            // A part 15 dB below the loud level gets 0.5, and one 30 dB or more below gets 0; zero
            // power never reaches the logarithm.
            double a = sl[k] > 0 ? (toDb(sl[k]) - (loud - kRangeDb)) / kRangeDb : 0;
            out.push_back({k * kSlot, static_cast<float>(std::clamp(a, 0.0, 1.0))});
        }
        return out;
    };
    InstrumentActivity act;
    act.instruments["drum"] = activity(drum);
    act.instruments["bass"] = activity(bass);
    act.instruments["vocal"] = activity(voice);
    return act;
}

}  // namespace tavo::MusicAnalyzer::detail
