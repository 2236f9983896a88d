// The audible moments of a take (claps, finger snaps, clicks, typing, laughter) from the
// platform's sound classifier.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "engine/take/take_audio.h"
#include "platform/sound/sound_classifier.h"

namespace tavo::TakeAnalyzer::Sounds {

// Classifier label → event kind, in the order the detections of one window are read.
const std::vector<std::pair<std::string, TakeEvent::Kind>>& kinds();

// One confident detection of a label of `kinds()`.
struct Hit {
    TakeEvent::Kind kind = TakeEvent::Kind::clap;
    double start = 0, end = 0;
    double confidence = 0;
};

// The detections of the windows that reach 0.7 confidence, for every label of `kinds()`; one
// window can give several (also two of the same kind).
std::vector<Hit> hits(const std::vector<SoundClassifier::Window>& windows);

// Joins the overlapping or touching detections of each kind into events: percussive kinds (click,
// clap, snap) placed on the sound's onset in `levels` (10 ms frames), looked for where all the
// joined windows overlap when they do, and without an end; typing and
// laughter over their whole span; strength is the best confidence joined. Grouped by kind, in time
// order within each kind.
std::vector<TakeEvent> events(const std::vector<Hit>& hits, const std::vector<float>& levels);

// The sound events of the take: classifies the audio file (any format the media layer reads, at
// the take's timeline) and places percussive events on `audio`'s levels. Throws the media layer's
// and the classifier's errors.
std::vector<TakeEvent> events(const std::filesystem::path& file, const Audio& audio);
// The same on the take's sound as it is in memory.
std::vector<TakeEvent> events(const Audio& audio);

}  // namespace tavo::TakeAnalyzer::Sounds
