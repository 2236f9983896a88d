// Drum, bass and vocal activity of a song, from its separated spectrum; never included outside
// src/platform/music/.
#pragma once

#include "platform/music/music_analyzer.h"
#include "platform/music/music_spectrum.h"

namespace tavo::MusicAnalyzer::detail {

InstrumentActivity instruments(const Spectrum& s, const Separation& parts, double duration);

}  // namespace tavo::MusicAnalyzer::detail
