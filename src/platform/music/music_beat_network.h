// A small learned network that says, frame by frame, how likely a beat is; never included outside
// src/platform/music/ and the bench that trains it.
#pragma once

#include "platform/music/music_spectrum.h"

#include <vector>

namespace tavo::MusicAnalyzer::detail {

// What the network hears: per frame, a fixed set of bands from 30 Hz to 11 kHz (40 Hz wide in the
// bass, sixth-octaves above), whatever the song's sample rate, each as its level under the song's
// loud level and that level's rise since the frame before. Frames × kNetworkInputs values.
constexpr int kNetworkBands = 38;
constexpr int kNetworkInputs = 2 * kNetworkBands;
std::vector<float> networkInput(const Spectrum& s);

// The network run over the whole song, one value per frame from 0 to 1: a stack of dilated
// convolutions that hears about 20 s around each frame, trained on music rendered from MIDI with
// its exact beats.
std::vector<double> beatActivation(const Spectrum& s);

}  // namespace tavo::MusicAnalyzer::detail
