// The checks an edit passes before its render starts: an edit that shows nothing, numbers that
// are not numbers or out of range, pictures that lie wholly past the take's end, or a reel too
// long for the memory its sound needs are refused with one sentence naming the value, before any
// file is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/model/edit.h"

namespace tavo::Renderer {

// The most frames a second an edit may ask for.
inline constexpr double kMostFps = 240;
// The farthest into a song (in seconds, either way) an edit may start it when the song is not
// at hand to measure.
inline constexpr double kLongestSong = 86400;

// The memory the render of a reel of `seconds` holds at its peak, roughly: its sound at 48 kHz
// in the few copies that live at once (the voice, the mastered and mixed stereo, the song), the
// caption pictures, the cut-outs of dimmed holds and a fixed working set for the pictures.
std::uint64_t memoryNeeded(const Edit& edit, double seconds);

// The first reason the edit cannot be rendered from a take of `takeSeconds`, as one sentence
// that names the value out of range ("the edit is empty: …", "the edit's duration 1000000 s is
// out of range: …", "the edit's 100000 captions are too many: …", "the edit's picture clips all
// start past the take's end at 16.50 s"); nothing
// when it can. `freeMemory` is what the machine can give (unchecked when absent).
std::optional<std::string> editProblem(const Edit& edit, double takeSeconds, std::optional<std::uint64_t> freeMemory);

// editProblem against this machine's free memory; throws Failure with the sentence.
void checkEdit(const Edit& edit, double takeSeconds);

}  // namespace tavo::Renderer
