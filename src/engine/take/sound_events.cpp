#include "engine/take/sound_events.h"

#include <algorithm>

#include "engine/model/switches.h"
#include "platform/media/media.h"

namespace tavo::TakeAnalyzer::Sounds {
namespace {

constexpr double kConfident = 0.7;
constexpr double kLevelStep = 0.01;

// One-second windows, a new one every quarter second: a short sound lies whole in at least one.
SoundClassifier::Options classifierOptions() { return SoundClassifier::Options{1.0, 0.75, switches().soundDebug}; }

bool percussive(TakeEvent::Kind k) {
    return k == TakeEvent::Kind::click || k == TakeEvent::Kind::clap || k == TakeEvent::Kind::snap;
}

}  // namespace

const std::vector<std::pair<std::string, TakeEvent::Kind>>& kinds() {
    using K = TakeEvent::Kind;
    static const std::vector<std::pair<std::string, TakeEvent::Kind>> table{
        {"clapping", K::clap},     {"finger_snapping", K::snap}, {"laughter", K::laugh},
        {"belly_laugh", K::laugh}, {"typing", K::typing},        {"typing_computer_keyboard", K::typing},
        {"click", K::click},
    };
    return table;
}

std::vector<Hit> hits(const std::vector<SoundClassifier::Window>& windows) {
    std::vector<Hit> out;
    for (const auto& w : windows) {
        for (const auto& [label, kind] : kinds()) {
            const std::optional<double> c = w.confidence(label);
            if (c && *c >= kConfident) out.push_back(Hit{kind, w.start, w.end, *c});
        }
    }
    return out;
}

std::vector<TakeEvent> events(const std::vector<Hit>& all, const std::vector<float>& levels) {
    // Kinds in their declaration order, so the result does not depend on a hash order.
    std::map<TakeEvent::Kind, std::vector<Hit>> byKind;
    for (const Hit& h : all) byKind[h.kind].push_back(h);
    std::vector<TakeEvent> out;
    for (auto& [kind, list] : byKind) {
        std::stable_sort(list.begin(), list.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
        std::vector<Hit> spans;
        // Where every window of a span overlaps: a short sound lies in all of them, so its onset
        // is looked for there first. Over the whole span, the start of a word before or after the
        // sound can rise more steeply than a soft snap.
        std::vector<std::pair<double, double>> common;
        for (const Hit& h : list) {
            if (!spans.empty() && h.start <= spans.back().end) {
                spans.back().end = std::max(spans.back().end, h.end);
                spans.back().confidence = std::max(spans.back().confidence, h.confidence);
                common.back().first = std::max(common.back().first, h.start);
                common.back().second = std::min(common.back().second, h.end);
            } else {
                spans.push_back(h);
                common.emplace_back(h.start, h.end);
            }
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const Hit& s = spans[i];
            TakeEvent e;
            e.kind = kind;
            e.strength = s.confidence;
            if (percussive(kind)) {
                const auto [a, b] = common[i];
                e.time = a + kLevelStep < b ? Audio::onset(a, b, levels, kLevelStep)
                                            : Audio::onset(s.start, s.end, levels, kLevelStep);
            } else {
                e.time = s.start;
                e.end = s.end;
            }
            out.push_back(e);
        }
    }
    return out;
}

std::vector<TakeEvent> events(const std::filesystem::path& file, const Audio& audio) {
    const std::vector<float> samples =
        media::readAudio(file.string(), media::AudioFormat{SoundClassifier::sampleRate, 1});
    const auto windows = SoundClassifier::classify(samples, classifierOptions());
    return events(hits(windows), audio.levels(kLevelStep));
}

std::vector<TakeEvent> events(const Audio& audio) {
    static_assert(Audio::sampleRate == SoundClassifier::sampleRate, "the take's sound feeds the classifier as it is");
    const auto windows = SoundClassifier::classify(audio.samples, classifierOptions());
    return events(hits(windows), audio.levels(kLevelStep));
}

}  // namespace tavo::TakeAnalyzer::Sounds
