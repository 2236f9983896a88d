// Sections and segments of a song, from its spectrum and its bar lines; never included outside
// src/platform/music/.
#pragma once

#include "platform/music/music_analyzer.h"
#include "platform/music/music_beats.h"
#include "platform/music/music_spectrum.h"

namespace tavo::MusicAnalyzer::detail {

Structure structure(const Spectrum& s, const Grid& grid, const std::vector<int>& bars, double duration);

}  // namespace tavo::MusicAnalyzer::detail
