#include "engine/render/sync_card.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/files/replace_file.h"
#include "platform/text/format.h"

namespace tavo::Renderer::SyncCard {

std::string clock(double seconds) {
    // A time that is not a number has no place on the card; it reads as the reel's start.
    return text::clock(std::isfinite(seconds) && seconds >= 0 ? seconds : 0, 2);
}

std::string text(const Edit& edit, double duration, const std::optional<std::filesystem::path>& song,
                 const std::optional<std::string>& songInfo, float songVolume, std::optional<double> voiceLUFS) {
    auto kept = [&](const std::vector<double>& times) {
        std::vector<double> out;
        for (double t : times)
            if (t >= -0.01 && t < duration - 0.01) out.push_back(t);
        return out;
    };
    // The typical gap is the median gap between kept times. Only gaps that move forward count: a
    // time written twice (a gap of zero) or out of order would otherwise give an infinite or
    // negative tempo.
    auto typicalGap = [](const std::vector<double>& times) -> std::optional<double> {
        std::vector<double> lengths;
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double gap = times[i] - times[i - 1];
            if (gap > 0) lengths.push_back(gap);
        }
        if (lengths.empty()) return std::nullopt;
        std::sort(lengths.begin(), lengths.end());
        return lengths[lengths.size() / 2];
    };
    const std::vector<double> bars = kept(edit.bars);
    const std::optional<double> bar = typicalGap(bars), beat = typicalGap(kept(edit.beats));

    std::string name = "\u2014";
    if (songInfo) {
        name = *songInfo;
    } else if (song) {
        name = song->stem().string();
    }

    const float percent = songVolume * 100.0f;
    const long long music = std::isfinite(percent) ? std::llround(percent) : 0;

    std::string out = "Tavo Cut \u00b7 sync card\n\n";
    out += "Song      " + name + "\n";
    out += "Start     " + clock(edit.songStart) + "  (song time at 0:00 of the reel)\n";
    out += "Length    " + clock(duration);
    if (bar) {
        out += text::format(" \u00b7 %.0f bars", std::round(duration / *bar));
        // A bar may hold three beats or four: the tempo comes from the beats where there are any.
        out += text::format(" \u00b7 %.0f BPM", beat ? 60.0 / *beat : 240.0 / *bar);
    }
    out += "\n";
    if (edit.drop) {
        out += "Drop      " + clock(*edit.drop) + " in the reel  (" + clock(edit.songStart + *edit.drop) +
               " in the song)\n";
    }
    out += text::format("Volume    Camera audio 100 \u00b7 Music %lld", music);
    if (voiceLUFS) out += text::format("  (voice mastered to %.1f LUFS)", *voiceLUFS);
    out += "\n\n";
    out += "In Instagram: add the reel, tap Audio, pick the song, drag its start to " + clock(edit.songStart) +
           text::format(", then set Music to %lld.\n", music);
    out += "The posted file carries only your voice; Instagram adds and credits the song.\n\n";
    out += "Bars (reel time)\n";
    for (std::size_t i = 0; i < bars.size(); i += 8) {
        std::string line;
        for (std::size_t j = i; j < std::min(bars.size(), i + 8); ++j) line += (j == i ? "" : "  ") + clock(bars[j]);
        out += line + "\n";
    }
    return out;
}

void write(const Edit& edit, const Timeline& timeline, const std::optional<std::filesystem::path>& song,
           const std::optional<std::string>& songInfo, float songVolume, std::optional<double> voiceLUFS,
           const std::filesystem::path& to) {
    files::replaceFile(to, text(edit, timeline.duration, song, songInfo, songVolume, voiceLUFS));
}

}  // namespace tavo::Renderer::SyncCard
